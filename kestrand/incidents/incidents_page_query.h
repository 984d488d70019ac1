// What /incidents/ takes from its query: a field ("1-2"), a team (its exact
// name), a kind ("linkLost", "lowBattery", "poorRadio", "fieldSilent"), how
// many a page lists (`limit`, 1 to 1000, 100 when absent) and the cursor of
// an older page (`before`, a page's `next`); and the query of the next
// page, with the same filters. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/fieldindex/incident.h"

namespace incidents {

struct IncidentsPageQuery {
  std::optional<fieldindex::FieldKey> field;
  std::string team;  // empty: every team
  std::optional<problems::ProblemKind> kind;
  size_t limit = fieldindex::kDefaultIncidentPage;
  std::optional<fieldindex::IncidentCursor> before;

  bool filtered() const { return field || !team.empty() || kind; }
  // The index's filter for the incidents started on `day` ("YYYY-MM-DD").
  fieldindex::IncidentFilter FilterOn(std::string_view day) const;
};

// The kinds an incident has (every kind but noLink, a state only).
bool IsIncidentKind(problems::ProblemKind kind);

// The query, or what is wrong with it (naming the parameter and its value).
kestrand::Result<IncidentsPageQuery> ParseIncidentsPageQuery(std::string_view raw_query);

// "?field=1-2&team=...&kind=...&before=<next>": the next page of `query`.
std::string OlderPageQuery(const IncidentsPageQuery& query, const fieldindex::IncidentCursor& next);

}  // namespace incidents
