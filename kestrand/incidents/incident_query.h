// The incident list's parameters, as "/api/incidents" takes them from the
// URL query:
//   limit    incidents on the page, 1 to 1000 (100 when absent)
//   before   the cursor the previous page gave as its next
//   kind     linkLost, lowBattery, poorRadio or fieldSilent
//   field    "S-F", as the match list takes it
//   team     the team's exact name
//   since, until   the start's stored time, as the log viewer takes them
//            (a prefix ending on a component; both ends inclusive)
//   ongoing  1: only those still going on (0: all)
// An empty value counts as absent; other parameters are ignored; of a
// repeated name the first value counts. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/fieldindex/incident.h"

namespace incidents {

struct IncidentQuery {
  fieldindex::IncidentFilter filter;
  size_t limit = fieldindex::kDefaultIncidentPage;
  std::optional<fieldindex::IncidentCursor> before;
};

// The query, or what is wrong with it, naming the parameter and its value
// (`kind must be one of linkLost, ..., not "linkDown"`).
kestrand::Result<IncidentQuery> ParseIncidentQuery(std::string_view raw_query);

}  // namespace incidents
