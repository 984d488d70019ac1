/*
 * Turns a directory state into one 503 reply, where an empty or filled error text picks between a
 * plain JSON error and one with a retry time in its body.
 */
#include "kestrand/matches/list_not_ready.h"

#include <string>

#include "kestrand/http/json_reply.h"
#include "kestrand/http/status_codes.h"
#include "kestrand/matches/match_json.h"

namespace matches {

void WriteListNotReady(http::ResponseWriter& response, const fieldindex::DirectoryState& state,
                       std::string_view list) {
  const std::string seconds = std::to_string(state.retry_after.count());
  // Set ahead of both branches, so the header goes with either reply, and before the body is
  // written.
  response.SetHeader("Retry-After", seconds);
  if (state.error.empty()) {
    http::WriteJsonError(response, http::kStatusServiceUnavailable,
                         std::string(list) +
                             " is not ready yet: the field log is still being read");
    return;
  }
  http::WriteJson(response, http::kStatusServiceUnavailable,
                  NotReadyJson(std::string(list) + " is not ready: reading the field log failed (" +
                                   state.error + "); it is read again in " + seconds + " s",
                               state.retry_after));
}

}  // namespace matches
