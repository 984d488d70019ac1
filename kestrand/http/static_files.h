// The handler of "/static/": serves the embedded tree (static_content) by
// request path minus its leading "/", lists a folder as HTML links, and
// answers 404 for anything else. Nothing is read from disk. And the icon
// browsers ask every site for at "/favicon.ico".
#pragma once

#include <string_view>

#include "kestrand/http/handler.h"

namespace http {

inline constexpr std::string_view kStaticPath = "/static/";

inline constexpr std::string_view kFaviconPath = "/favicon.ico";

void ServeStatic(ResponseWriter& response, const Request& request);

// "/favicon.ico": the embedded "static/favicon.svg" (browsers take an SVG
// icon by its Content-Type, whatever the name), kept by them for a day.
void ServeFavicon(ResponseWriter& response, const Request& request);

}  // namespace http
