#include "kestrand/incidents/incidents_api.h"

#include <optional>
#include <string>

#include "kestrand/http/json_reply.h"
#include "kestrand/http/status_codes.h"
#include "kestrand/incidents/incident_json.h"
#include "kestrand/incidents/incident_query.h"
#include "kestrand/matches/match_json.h"

namespace incidents {
namespace {

constexpr std::string_view kFieldLogOffError = "field logging is off: there are no incidents";
constexpr std::string_view kNotReadyError =
    "the incident list is not ready yet: the field log is still being read";
constexpr std::string_view kRetryAfterHeader = "Retry-After";

// Why the list is not ready after a failed build, and when it is tried again.
std::string BuildFailedText(const fieldindex::DirectoryState& state) {
  return "the incident list is not ready: reading the field log failed (" + state.error +
         "); it is read again in " + std::to_string(state.retry_after.count()) + " s";
}

void NotReady(http::ResponseWriter& response, const fieldindex::DirectoryState& state) {
  response.SetHeader(kRetryAfterHeader, std::to_string(state.retry_after.count()));
  if (state.error.empty()) {
    http::WriteJsonError(response, http::kStatusServiceUnavailable, kNotReadyError);
  } else {
    http::WriteJson(response, http::kStatusServiceUnavailable,
                    matches::NotReadyJson(BuildFailedText(state), state.retry_after));
  }
}

}  // namespace

void IncidentsApi::ServeList(http::ResponseWriter& response, const http::Request& request) const {
  const kestrand::Result<IncidentQuery> query = ParseIncidentQuery(request.raw_query);
  if (!query.ok()) {
    http::WriteJsonError(response, http::kStatusBadRequest, query.error());
    return;
  }
  // The state first: an index that turns ready in between still answers.
  const fieldindex::DirectoryState state = index_.State();
  const std::optional<fieldindex::IncidentPage> page =
      index_.List(query->filter, query->limit, query->before);
  if (!page) {
    NotReady(response, state);
    return;
  }
  http::WriteJson(response, http::kStatusOK, IncidentPageJson(*page));
}

void ServeFieldLogOff(http::ResponseWriter& response, const http::Request&) {
  http::WriteJsonError(response, http::kStatusServiceUnavailable, kFieldLogOffError);
}

}  // namespace incidents
