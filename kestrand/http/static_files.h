// The handler of "/static/": serves the embedded tree (static_content) by
// request path minus its leading "/", lists a folder as HTML links, and
// answers 404 for anything else. Nothing is read from disk.
#pragma once

#include <string_view>

#include "kestrand/http/handler.h"

namespace http {

inline constexpr std::string_view kStaticPath = "/static/";

void ServeStatic(ResponseWriter& response, const Request& request);

}  // namespace http
