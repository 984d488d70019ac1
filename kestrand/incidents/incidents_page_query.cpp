/*
 * Holds the incidents page's query to one day and writes such a query back as the text of a link.
 * ParseIncidentQuery reads the parameters, and its error passes through unchanged. OlderPageQuery
 * writes the same filters and page size back, so they survive from page to page.
 */
#include "kestrand/incidents/incidents_page_query.h"

#include "kestrand/incidents/incident_json.h"
#include "kestrand/matches/match_list_query.h"
#include "kestrand/web/team_path.h"

namespace incidents {

kestrand::Result<IncidentQuery> ParseIncidentsPageQuery(std::string_view raw_query,
                                                        std::string_view day) {
  kestrand::Result<IncidentQuery> query = ParseIncidentQuery(raw_query);
  if (!query.ok()) return query;
  IncidentQuery page = std::move(query).value();
  page.filter.since = std::string(day);
  // An `until` of 10:05 in the query would otherwise hide the rest of the day.
  page.filter.until_below.clear();
  return kestrand::Result<IncidentQuery>::Ok(std::move(page));
}

bool Filtered(const fieldindex::IncidentFilter& filter) {
  return filter.field || filter.team || filter.kind || filter.ongoing_only;
}

// Each part ends in "&", so "before", which is always there, can follow directly.
std::string OlderPageQuery(const IncidentQuery& query, const fieldindex::IncidentCursor& next) {
  const fieldindex::IncidentFilter& filter = query.filter;
  std::string text = "?";
  if (filter.field) text += "field=" + matches::FieldParameterText(*filter.field) + "&";
  if (filter.team) text += "team=" + web::PercentEncode(*filter.team) + "&";
  if (filter.kind) text += "kind=" + std::string(problems::ProblemName(*filter.kind)) + "&";
  if (filter.ongoing_only) text += "ongoing=1&";
  if (query.limit != fieldindex::kDefaultIncidentPage) {
    text += "limit=" + std::to_string(query.limit) + "&";
  }
  return text + "before=" + CursorText(next);
}

}  // namespace incidents
