// What /incidents/ takes from its query: the parameters of /api/incidents
// (incident_query.h: field, team, kind, ongoing, limit and before), read by
// the same rules, with the day fixed to the page's day; and the query of
// the next page, with the same filters. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/incidents/incident_query.h"

namespace incidents {

// The query for the incidents that started on `day` ("YYYY-MM-DD"), or what
// is wrong with it (naming the parameter and its value). The page is one
// day's: since and until are the day's whatever the query says.
kestrand::Result<IncidentQuery> ParseIncidentsPageQuery(std::string_view raw_query,
                                                        std::string_view day);

// Whether `filter` narrows the day's incidents (field, team, kind or
// ongoing).
bool Filtered(const fieldindex::IncidentFilter& filter);

// "?field=1-2&team=...&kind=...&ongoing=1&limit=...&before=<next>": the
// next page of `query`.
std::string OlderPageQuery(const IncidentQuery& query, const fieldindex::IncidentCursor& next);

}  // namespace incidents
