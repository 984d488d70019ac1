/*
 * Answers requests about teams as JSON and as HTML pages, both from the same team index. A request
 * is first parsed, which may end in 400, then looked up, and the result goes either to the JSON
 * functions or into mustache values for a template. The lookup can also say that the index is not
 * ready, which is kept apart from an empty or unknown result. Two free functions at the end answer
 * for the case where field logging is off and need no index.
 */
#include "kestrand/teams/team_pages.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "kestrand/http/json_reply.h"
#include "kestrand/http/router.h"
#include "kestrand/http/status_codes.h"
#include "kestrand/match_naming/match_identity.h"
#include "kestrand/matches/match_list.h"
#include "kestrand/matches/match_time.h"
#include "kestrand/teams/team_json.h"
#include "kestrand/web/form_values.h"
#include "kestrand/web/page_head.h"
#include "kestrand/web/page_reply.h"
#include "kestrand/web/team_path.h"

namespace teams {
namespace {

namespace mustache = kainjow::mustache;
using fieldindex::TeamMatch;
using web::kTeamsPath;
using web::ParseTeamSegment;
using web::PercentEncode;
using web::TeamPageHref;

constexpr std::string_view kListTemplate = "teams.tmpl.html";
constexpr std::string_view kTeamTemplate = "team.tmpl.html";
constexpr std::string_view kListTitle = "Teams";
constexpr std::string_view kTeamsStylesheet = "/static/teams.css";
constexpr std::string_view kNotReadyError =
    "the team index is not ready yet: the field log is still being read";
constexpr std::string_view kFieldLogOffError = "field logging is off: there are no teams";
constexpr std::string_view kRetryAfterHeader = "Retry-After";
constexpr std::string_view kRetryAfterSeconds = "1";
constexpr double kPercent = 100.0;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string UnknownTeam(std::string_view team) { return "no team " + Quoted(team) + " has played"; }

void NotReady(http::ResponseWriter& response, bool json) {
  // The header is set before the body is written, as headers must go out first. The 503 with a
  // one-second wait tells clients to ask again, where a 404 would wrongly say that the team does
  // not exist.
  response.SetHeader(kRetryAfterHeader, kRetryAfterSeconds);
  if (json) {
    http::WriteJsonError(response, http::kStatusServiceUnavailable, kNotReadyError);
  } else {
    http::WriteError(response, http::kStatusServiceUnavailable, kNotReadyError);
  }
}

std::string Percent(int64_t part, int64_t whole) {
  // The share is worked out in floating point, as kPercent is a double: 30000 of 150000 ms gives
  // 20.00. A match of no or negative length gives 0 instead of a division by zero, and the clamp
  // keeps times outside the match within 0 to 100, so the text is at most "100.00" and fits the
  // buffer.
  const double share = whole <= 0 ? 0.0 : std::clamp(kPercent * part / whole, 0.0, kPercent);
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", share);
  return text;
}

std::string Lowest(const std::optional<uint8_t>& value, std::string_view unit) {
  // Tests for presence, so a lowest battery of 0 shows as "0%" and only a missing value as "none".
  return value ? std::to_string(*value) + std::string(unit) : std::string("none");
}

mustache::data MatchRow(const TeamMatch& match) {
  mustache::data row;
  row.set("Title", matches::MatchTitle(match.match));
  row.set("Field", matches::FieldName(match.field));
  row.set("Station", matches::StationName(match.station));
  row.set("First", match.first_time);
  row.set("Last", match.last_time);
  row.set("TimelineHref", std::string(matches::kMatchesPath) + matches::MatchName(match.match));
  // Made as a list explicitly, so a match without losses still gives the template an empty list.
  // It is filled before it is set on the row, because set stores a copy and later additions would
  // not show.
  mustache::data lost(mustache::data::type::list);
  for (const fieldindex::TeamLoss& loss : match.link_losses) {
    mustache::data stretch;
    // Start and length are both shares of the match's length, so a loss at 30000 ms lasting 15000
    // ms in a 150000 ms match gets Left 20.00 and Width 10.00.
    stretch.set("Left", Percent(loss.at_millis, match.match_millis));
    stretch.set("Width", Percent(loss.lasted_millis, match.match_millis));
    lost.push_back(stretch);
  }
  row.set("Lost", lost);
  // The number shown comes from the match's own loss count, not from the length of the list drawn
  // above.
  const std::string losses = std::to_string(match.link_loss_count);
  row.set("Losses", losses);
  row.set("StripLabel", "Timeline of " + matches::MatchTitle(match.match) + ": link lost " +
                            losses + (match.link_loss_count == 1 ? " time" : " times"));
  row.set("Battery", Lowest(match.lowest_battery, "%"));
  row.set("Quality", Lowest(match.lowest_quality, ""));
  return row;
}

std::string ListQueryText(const TeamListQuery& query, const std::string& next) {
  // Carries the limit and the filter along, so the next page continues the same list. With next
  // "254", a limit of 20 that isn't the default and the filter "12" the text is
  // "?before=254&limit=20&team=12". The names must match those ParseTeamListQuery reads.
  std::string text = "?before=" + PercentEncode(next);
  if (query.limit != kDefaultTeamPage) text += "&limit=" + std::to_string(query.limit);
  if (!query.contains.empty()) text += "&team=" + PercentEncode(query.contains);
  return text;
}

}  // namespace

kestrand::Result<TeamListQuery> ParseTeamListQuery(std::string_view raw_query) {
  using Parsed = kestrand::Result<TeamListQuery>;
  const web::FormValues values = web::ParseURLEncoded(raw_query);
  TeamListQuery query;
  const kestrand::Result<size_t> limit = web::ParsePageLimit(values, query.limit, kMaxTeamPage);
  if (!limit.ok()) return Parsed::Error(limit.error());
  query.limit = *limit;
  // An empty `before` counts as none given, so the list starts at its beginning. The texts are
  // copied into strings because the parsed values end with this function while the query is
  // returned.
  if (const std::string_view before = web::FirstValue(values, "before"); !before.empty()) {
    query.before = std::string(before);
  }
  query.contains = std::string(web::FirstValue(values, "team"));
  return Parsed::Ok(std::move(query));
}

size_t FieldsWithLosses(std::span<const TeamMatch> matches) {
  // A set, so repeated losses on one field count once: losses in two matches on one field and in
  // one match on another give 2. Matches without a loss add nothing.
  std::set<k4fieldlog::FieldKey> fields;
  for (const TeamMatch& match : matches) {
    if (match.link_loss_count > 0) fields.insert(match.field);
  }
  return fields.size();
}

kestrand::Result<std::unique_ptr<TeamPages>> TeamPages::New(const fieldindex::TeamIndex& index,
                                                            web::NavLinks nav) {
  // The templates are parsed here, once, so a broken template fails the creation with an error
  // instead of a later request.
  kestrand::Result<web::TemplateSet> templates =
      web::TemplateSet::Parse(TeamTemplates(), std::move(nav));
  if (!templates.ok()) {
    return kestrand::Result<std::unique_ptr<TeamPages>>::Error(templates.error());
  }
  return kestrand::Result<std::unique_ptr<TeamPages>>::Ok(
      std::unique_ptr<TeamPages>(new TeamPages(index, std::move(templates).value())));
}

void TeamPages::ServeListJson(http::ResponseWriter& response, const http::Request& request) const {
  const kestrand::Result<TeamListQuery> query = ParseTeamListQuery(request.raw_query);
  if (!query.ok()) {
    http::WriteJsonError(response, http::kStatusBadRequest, query.error());
    return;
  }
  const std::optional<fieldindex::TeamListPage> page =
      index_.List(query->limit, query->before, query->contains);
  // No page means the index is not ready. A ready index without matching teams gives a page with
  // an empty list, which is answered with 200.
  if (!page) {
    NotReady(response, true);
    return;
  }
  http::WriteJson(response, http::kStatusOK, TeamListJson(*page));
}

void TeamPages::ServeApi(http::ResponseWriter& response, const http::Request& request) const {
  // Only a single path segment can name a team, so anything with a further slash is a 404 before
  // the index is asked. An empty path goes on, and ParseTeamSegment decides about it.
  if (request.path.find('/') != std::string::npos) {
    http::NotFound(response, request);
    return;
  }
  ServeTeamJson(response, request.path);
}

void TeamPages::ServePages(http::ResponseWriter& response, const http::Request& request) const {
  // An empty path is the list, one segment is a team, and anything deeper is a 404.
  if (request.path.empty()) {
    ServeListPage(response, request);
  } else if (request.path.find('/') == std::string::npos) {
    ServeTeamPage(response, request.path);
  } else {
    http::NotFound(response, request);
  }
}

void TeamPages::ServeTeamJson(http::ResponseWriter& response, std::string_view segment) const {
  const kestrand::Result<std::string> team = ParseTeamSegment(segment);
  if (!team.ok()) {
    http::WriteJsonError(response, http::kStatusBadRequest, team.error());
    return;
  }
  const fieldindex::TeamHistory history = index_.Matches(*team);
  // Each state writes one answer and returns. The switch has no default, so a new state needs its
  // own case here, or the request would get no answer from this function.
  switch (history.state) {
    case fieldindex::TeamHistory::State::kNotReady:
      NotReady(response, true);
      return;
    case fieldindex::TeamHistory::State::kUnknown:
      http::WriteJsonError(response, http::kStatusNotFound, UnknownTeam(*team));
      return;
    case fieldindex::TeamHistory::State::kFound:
      http::WriteJson(response, http::kStatusOK, TeamHistoryJson(*team, history.matches));
      return;
  }
}

void TeamPages::ServeListPage(http::ResponseWriter& response, const http::Request& request) const {
  const kestrand::Result<TeamListQuery> query = ParseTeamListQuery(request.raw_query);
  if (!query.ok()) {
    http::WriteError(response, http::kStatusBadRequest, query.error());
    return;
  }
  const std::optional<fieldindex::TeamListPage> page =
      index_.List(query->limit, query->before, query->contains);
  mustache::data values;
  web::SetPageHead(values, {.title = kListTitle, .path = kTeamsPath, .nav = templates_.nav()});
  // Unlike the JSON list, the page is still rendered when the index is not ready: Ready is false,
  // the list is empty and the flags set below are left out, so the template must cope without
  // them.
  values.set("Ready", page.has_value());
  values.set("Filter", query->contains);
  const bool filtered = !query->contains.empty();
  values.set("Filtered", filtered);
  mustache::data list(mustache::data::type::list);
  if (page) {
    for (const fieldindex::TeamCount& team : page->teams) {
      mustache::data row;
      row.set("Team", team.team);
      row.set("Href", TeamPageHref(team.team));
      row.set("Matches", std::to_string(team.matches));
      row.set("LinkLosses", std::to_string(team.link_losses));
      list.push_back(row);
    }
    // An empty page reached with `before` is only the end of a longer list, so it sets neither
    // message. On a first page, an empty list means NoTeams without a filter and NoneFound with
    // one; the two are never both true.
    const bool empty = page->teams.empty() && !query->before;
    values.set("HasTeams", !page->teams.empty());
    values.set("NoTeams", empty && !filtered);
    values.set("NoneFound", empty && filtered);
    values.set("HasMore", page->next.has_value());
    if (page->next) {
      values.set("MoreHref", std::string(kTeamsPath) + ListQueryText(*query, *page->next));
    }
  }
  values.set("Teams", list);
  web::WritePageOr500(response, templates_.Render(kListTemplate, values));
}

void TeamPages::ServeTeamPage(http::ResponseWriter& response, std::string_view segment) const {
  const kestrand::Result<std::string> team = ParseTeamSegment(segment);
  if (!team.ok()) {
    http::WriteError(response, http::kStatusBadRequest, team.error());
    return;
  }
  const fieldindex::TeamHistory found = index_.Matches(*team);
  if (found.state == fieldindex::TeamHistory::State::kNotReady) {
    NotReady(response, false);
    return;
  }
  // Handled after the not-ready case, so from here on the team was found and its matches can be
  // used.
  if (found.state == fieldindex::TeamHistory::State::kUnknown) {
    http::WriteError(response, http::kStatusNotFound, UnknownTeam(*team));
    return;
  }
  const std::vector<TeamMatch>& history = found.matches;
  // Sums the matches returned by the index, so if the history was cut, the figure covers only the
  // matches shown.
  int64_t losses = 0;
  for (const TeamMatch& match : history) losses += match.link_loss_count;
  mustache::data values;
  const std::string title = "Team " + *team;
  const std::string path = TeamPageHref(*team);
  web::SetPageHead(
      values,
      {.title = title, .path = path, .nav = templates_.nav(), .stylesheets = {kTeamsStylesheet}});
  values.set("Team", *team);
  const size_t loss_fields = FieldsWithLosses(history);
  // Counts different fields and not losses: five losses on one field leave the page unflagged,
  // while one loss on each of two fields flags it.
  values.set("Flagged", loss_fields >= 2);
  values.set("LossFields", std::to_string(loss_fields));
  values.set("MatchCount", std::to_string(history.size()));
  values.set("LinkLosses", std::to_string(losses));
  // The size is the only sign used here, so a history that just reaches kMaxTeamHistory also
  // counts as cut.
  values.set("Cut", history.size() >= fieldindex::kMaxTeamHistory);
  values.set("Shown", std::to_string(history.size()));
  mustache::data rows(mustache::data::type::list);
  for (const TeamMatch& match : history) rows.push_back(MatchRow(match));
  values.set("Matches", rows);
  web::WritePageOr500(response, templates_.Render(kTeamTemplate, values));
}

void ServeFieldLogOff(http::ResponseWriter& response, const http::Request&) {
  // Has no Retry-After, unlike NotReady, and its text says that logging is off, so the two 503
  // answers can be told apart.
  http::WriteError(response, http::kStatusServiceUnavailable, kFieldLogOffError);
}

void ServeFieldLogOffJson(http::ResponseWriter& response, const http::Request&) {
  // The same answer for the JSON paths, so API clients get an error body in JSON as they do for
  // other failures.
  http::WriteJsonError(response, http::kStatusServiceUnavailable, kFieldLogOffError);
}

}  // namespace teams
