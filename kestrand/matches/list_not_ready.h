// The 503 answer of a JSON list read from an index that is not ready yet,
// shared by the lists over the stored field rows.
#pragma once

#include <string_view>

#include "kestrand/fieldindex/match_page.h"
#include "kestrand/http/handler.h"

namespace matches {

// 503 with Retry-After and a JSON error naming `list` ("the match list"):
// "<list> is not ready yet: the field log is still being read", or after a
// failed build why it failed and when it is read again, with "retryAfter".
void WriteListNotReady(http::ResponseWriter& response, const fieldindex::DirectoryState& state,
                       std::string_view list);

}  // namespace matches
