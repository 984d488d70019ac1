// The handler of "/static/": serves the embedded tree (static_content) by
// request path minus its leading "/", lists a folder as HTML links, and
// answers 404 for anything else. Nothing is read from disk.
#pragma once

#include "kestrand/http/handler.h"

namespace http {

void ServeStatic(ResponseWriter& response, const Request& request);

}  // namespace http
