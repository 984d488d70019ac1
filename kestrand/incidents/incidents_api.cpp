/*
 * Answers requests for the incident list with JSON. The query is parsed before the index is asked,
 * so a bad value gives 400 even while the index is not ready; after that one page is read and
 * written, or a 503 made from the index's state.
 */
#include "kestrand/incidents/incidents_api.h"

#include <optional>
#include <string>

#include "kestrand/http/json_reply.h"
#include "kestrand/http/status_codes.h"
#include "kestrand/incidents/incident_json.h"
#include "kestrand/incidents/incident_query.h"
#include "kestrand/matches/list_not_ready.h"

namespace incidents {
namespace {

constexpr std::string_view kFieldLogOffError = "field logging is off: there are no incidents";

}  // namespace

void IncidentsApi::ServeList(http::ResponseWriter& response, const http::Request& request) const {
  const kestrand::Result<IncidentQuery> query = ParseIncidentQuery(request.raw_query);
  if (!query.ok()) {
    http::WriteJsonError(response, http::kStatusBadRequest, query.error());
    return;
  }
  // The state first: an index that turns ready in between still answers.
  const fieldindex::DirectoryState state = index_.State();
  // No page at all means the index is not ready; a filter that matches nothing still gives a page,
  // an empty one, and answers 200.
  const std::optional<fieldindex::IncidentPage> page =
      index_.List(query->filter, query->limit, query->before);
  if (!page) {
    matches::WriteListNotReady(response, state, "the incident list");
    return;
  }
  http::WriteJson(response, http::kStatusOK, IncidentPageJson(*page));
}

void ServeFieldLogOff(http::ResponseWriter& response, const http::Request&) {
  http::WriteJsonError(response, http::kStatusServiceUnavailable, kFieldLogOffError);
}

}  // namespace incidents
