// "/api/incidents": the incidents newest first (by start, then id), one page
// at a time, from the incident index in memory (incident_query.h has the
// parameters, incident_json.h the answer).
//
// A bad parameter answers 400 with a JSON error naming it and its value;
// while the index is being built (or its build failed and waits to be
// tried again) 503 with Retry-After, as "/api/matches" does. With field
// logging off there is no index: ServeFieldLogOff answers every request
// with 503.
//
// Threads: made by the start-up thread, then read by request threads,
// several at once (the index locks); nothing changes after it is made. The
// answer is made from memory and may run on the I/O threads.
#pragma once

#include <string_view>

#include "kestrand/fieldindex/incident_index.h"
#include "kestrand/http/handler.h"

namespace incidents {

inline constexpr std::string_view kIncidentsApiPath = "/api/incidents";

class IncidentsApi {
 public:
  // `index` must outlive the API.
  explicit IncidentsApi(const fieldindex::IncidentIndex& index) : index_(index) {}

  void ServeList(http::ResponseWriter& response, const http::Request& request) const;

 private:
  const fieldindex::IncidentIndex& index_;
};

// "/api/incidents" while field logging is off: 503, as a JSON error.
void ServeFieldLogOff(http::ResponseWriter& response, const http::Request& request);

}  // namespace incidents
