/*
 * Answers the live API's requests: the two field handlers read the status table and write JSON,
 * and the stream handler passes the client to the hub. No lock is taken here.
 */
#include "kestrand/live/live_api.h"

#include <optional>
#include <string>

#include "kestrand/http/json_reply.h"
#include "kestrand/http/status_codes.h"
#include "kestrand/live/field_entry_json.h"
#include "kestrand/live/field_path.h"

namespace live {

void LiveApi::ServeFieldList(http::ResponseWriter& response, const http::Request&) const {
  // The two arguments may be evaluated in either order, so a report can be newer than the time
  // read; its age is then written as 0.
  http::WriteJson(response, http::kStatusOK, FieldListJson(table_.Reports(), Clock::now()));
}

void LiveApi::ServeField(http::ResponseWriter& response, const http::Request& request) const {
  const std::string_view path = request.path;
  const FieldPath parsed = ParseFieldPath(path);
  switch (parsed.kind) {
    case FieldPath::Kind::kNoSuchPath:
      // The path arrives without its prefix, so the message puts it back to show what the client
      // asked for.
      http::WriteJsonError(response, http::kStatusNotFound,
                           "no such path: " + std::string(kFieldsApiPath) + "/" +
                               std::string(path) + " (use " + std::string(kFieldsApiPath) +
                               "/<set>/<field>)");
      return;
    case FieldPath::Kind::kMalformed:
      http::WriteJsonError(response, http::kStatusBadRequest, parsed.error);
      return;
    case FieldPath::Kind::kField:
      // Only this kind reaches the lookup, so the key below is valid.
      break;
  }
  const std::optional<k4fieldlog::FieldReport> report = table_.FindReport(parsed.key);
  if (!report) {
    http::WriteJsonError(response, http::kStatusNotFound,
                         "no status report from " + FieldName(parsed.key));
    return;
  }
  http::WriteJson(response, http::kStatusOK, FieldEntryJson(*report, Clock::now()));
}

void LiveApi::ServeEvents(http::ResponseWriter& response, const http::Request& request) {
  hub_.Connect(response, request.peer_address);
}

}  // namespace live
