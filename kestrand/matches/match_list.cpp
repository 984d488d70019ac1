/*
 * Turns one page of match summaries into HTML or JSON. Both handlers parse the URL query first and
 * answer 400 without touching the catalog when it is bad, then take the directory's state and the
 * page from the catalog. The HTML path makes text from each summary, copies it into template
 * values under fixed names and renders them; the JSON path hands the same page to the JSON writer.
 * A page that is nothing means the directory is not ready, which differs from a page with no
 * matches.
 */
#include "kestrand/matches/match_list.h"

#include "kestrand/base/stored_time.h"
#include "kestrand/http/json_reply.h"
#include "kestrand/http/status_codes.h"
#include "kestrand/match_naming/match_identity.h"
#include "kestrand/matches/list_not_ready.h"
#include "kestrand/matches/match_json.h"
#include "kestrand/matches/match_list_query.h"
#include "kestrand/matches/match_templates.h"
#include "kestrand/matches/match_time.h"
#include "kestrand/web/page_head.h"
#include "kestrand/web/page_reply.h"
#include "kestrand/web/team_path.h"

namespace matches {
namespace {

namespace mustache = kainjow::mustache;

constexpr std::string_view kUnknownDuration = "?";
constexpr std::string_view kMatchListTitle = "Matches";
// The names are the template's keys. The pointers are used just inside this call, so it may be
// given a temporary entry, as RenderMatchList does.
mustache::data EntryData(const MatchListEntry& entry) {
  mustache::data d;
  const std::pair<const char*, const std::string*> members[] = {
      {"Round", &entry.round},      {"Instance", &entry.instance},
      {"Num", &entry.num},          {"Fields", &entry.fields},
      {"Start", &entry.start},      {"Duration", &entry.duration},
      {"Reports", &entry.reports},  {"TimelineHref", &entry.timeline_href},
      {"CsvHref", &entry.csv_href},
  };
  for (const auto& [name, value] : members) d.set(name, *value);
  return d;
}

}  // namespace

std::string FieldsText(const MatchSummary& match) {
  std::string text;
  for (uint16_t field : match.fields) {
    if (!text.empty()) text += ", ";
    text += FieldName(field);
  }
  return text;
}

MatchListEntry MakeListEntry(const MatchSummary& match) {
  MatchListEntry entry;
  entry.round = RoundName(match.key.round);
  entry.instance = std::to_string(match.key.instance);
  entry.num = std::to_string(match.key.num);
  entry.fields = FieldsText(match);
  entry.start = logtime::StoredTimeText(match.first);
  // Rows from 12:00:00.000 to 12:02:15.000 are 135000 ms apart and show as "2:15". A match with a
  // single row has a length of zero and shows "0:00", which is not the same as an unreadable time.
  const std::optional<int64_t> length = StoredMillisBetween(match.first, match.last);
  entry.duration = length ? MatchClockText(*length) : std::string(kUnknownDuration);
  entry.reports = std::to_string(match.reports);
  entry.timeline_href = std::string(kMatchesPath) + MatchName(match.key);
  // The suffix has to match the one RouteMatchesPath strips, or the link would open as a timeline.
  entry.csv_href = entry.timeline_href + ".csv";
  return entry;
}

kestrand::Result<std::string> RenderMatchList(const web::TemplateSet& templates,
                                              const MatchPageQuery& query,
                                              const std::optional<MatchPage>& page,
                                              const DirectoryState& state,
                                              const MatchCatalog* names) {
  mustache::data values;
  web::SetPageHead(values,
                   {.title = kMatchListTitle, .path = kMatchesPath, .nav = templates.nav()});
  values.set("Ready", page.has_value());
  // Being not ready has two forms: with an error text the reading failed, without one it is still
  // going on.
  values.set("BuildFailed", !state.ready && !state.error.empty());
  values.set("BuildError", state.error);
  values.set("RetryAfter", std::to_string(state.retry_after.count()));
  values.set("Full", state.full);
  values.set("Dropped", std::to_string(state.dropped));
  values.set("FieldFilter", query.field ? FieldParameterText(*query.field) : std::string());
  values.set("RoundFilter", query.round ? std::to_string(*query.round) : std::string());
  // A cursor counts as a filter, a limit does not. An empty page reached through `before` must not
  // claim that no match was ever recorded.
  const bool filtered = query.field || query.round || query.before;
  values.set("Filtered", filtered);
  mustache::data list(mustache::data::type::list);
  if (page) {
    for (const MatchSummary& match : page->matches) {
      mustache::data entry = EntryData(MakeListEntry(match));
      mustache::data teams(mustache::data::type::list);
      // Without names the entry still gets an empty Teams list, so the template finds the key in
      // each entry.
      if (names != nullptr) {
        for (const std::vector<std::string>& station : names->NamesOf(match.key)) {
          for (const std::string& name : station) {
            mustache::data team;
            team.set("Name", name);
            team.set("Href", web::TeamPageHref(name));
            teams.push_back(team);
          }
        }
      }
      entry.set("Teams", teams);
      list.push_back(entry);
    }
  }
  // With a page, exactly one of HasMatches, NoMatches and NoneFound is true; without one, all
  // three are false and Ready is false too.
  values.set("HasMatches", page && !page->matches.empty());
  values.set("NoMatches", page && page->matches.empty() && !filtered);
  values.set("NoneFound", page && page->matches.empty() && filtered);
  values.set("Matches", list);
  values.set("HasOlder", page && page->next.has_value());
  if (page && page->next) {
    values.set("OlderHref", std::string(kMatchesPath) + NextPageQuery(query, *page->next));
  }
  return templates.Render(kMatchListTemplate, values);
}

void ServeMatchList(http::ResponseWriter& response, const http::Request& request,
                    const web::TemplateSet& templates, const MatchCatalog& catalog) {
  const kestrand::Result<MatchPageQuery> query = ParseMatchListQuery(request.raw_query);
  if (!query.ok()) {
    http::WriteError(response, http::kStatusBadRequest, query.error());
    return;
  }
  // The state is taken before the page. If the directory becomes ready between the two calls, the
  // reader gets the list with a slightly older state; in the other order a missing page could be
  // paired with a state that already says ready.
  const DirectoryState state = catalog.State();
  web::WritePageOr500(response,
                      RenderMatchList(templates, *query, catalog.Page(*query), state, &catalog));
}

void ServeMatchListJson(http::ResponseWriter& response, const http::Request& request,
                        const MatchCatalog& catalog) {
  const kestrand::Result<MatchPageQuery> query = ParseMatchListQuery(request.raw_query);
  if (!query.ok()) {
    http::WriteJsonError(response, http::kStatusBadRequest, query.error());
    return;
  }
  const DirectoryState state = catalog.State();
  const std::optional<MatchPage> page = catalog.Page(*query);
  // The page decides, not state.ready, because the two come from separate calls.
  if (!page) {
    WriteListNotReady(response, state, "the match list");
    return;
  }
  http::WriteJson(response, http::kStatusOK, MatchListJson(page->matches, page->next, state));
}

}  // namespace matches
