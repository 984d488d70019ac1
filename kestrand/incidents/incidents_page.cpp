/*
 * Renders the incident list as an HTML page from the index. New parses the templates once; each
 * Serve then reads the clock, parses the query with the day that clock gives, asks the index for
 * one page of incidents, the day's summary and its state, and fills the tree of values that Render
 * puts into the template. The names set here must match those the template uses. When the index
 * can't give both page and summary, the template is still rendered, marked as not ready.
 */
#include "kestrand/incidents/incidents_page.h"

#include "kestrand/base/log_time.h"
#include "kestrand/base/stored_time.h"
#include "kestrand/http/router.h"
#include "kestrand/http/status_codes.h"
#include "kestrand/incidents/day_summary_view.h"
#include "kestrand/incidents/incidents_page_query.h"
#include "kestrand/live/live_api.h"
#include "kestrand/match_naming/match_identity.h"
#include "kestrand/matches/match_list.h"
#include "kestrand/matches/match_list_query.h"
#include "kestrand/matches/match_time.h"
#include "kestrand/web/page_head.h"
#include "kestrand/web/page_reply.h"
#include "kestrand/web/team_path.h"

namespace incidents {
namespace {

namespace mustache = kainjow::mustache;
using fieldindex::Incident;
using problems::ProblemKind;

constexpr std::string_view kTemplate = "incidents.tmpl.html";
constexpr std::string_view kTitle = "Incidents";
constexpr std::string_view kChartStylesheet = "/static/uPlot.min.css";
constexpr std::string_view kIncidentsStylesheet = "/static/incidents.css";
constexpr std::string_view kFieldLogOffError = "field logging is off: there are no incidents";
// "YYYY-MM-DD" of a stored time text, and where its time of day starts.
constexpr size_t kDateChars = 10;
constexpr size_t kTimeOfDayAt = 11;
constexpr std::string_view kOngoing = "ongoing";

// The kinds the filter offers, in the order it lists them.
constexpr ProblemKind kFilterKinds[] = {ProblemKind::kLinkLost, ProblemKind::kLowBattery,
                                        ProblemKind::kPoorRadio, ProblemKind::kFieldSilent};

// Gives an empty text when there is no worst value. A low battery's 12 becomes "12 %", while a
// poor radio's 30 stays "30".
std::string Worst(const Incident& incident) {
  if (!incident.worst) return {};
  const std::string value = std::to_string(*incident.worst);
  return incident.kind == ProblemKind::kLowBattery ? value + " %" : value;
}

mustache::data IncidentRow(const Incident& incident, int64_t now_wall_ms) {
  mustache::data row;
  row.set("Id", std::to_string(incident.id));
  row.set("KindName", std::string(problems::ProblemName(incident.kind)));
  row.set("Kind", std::string(KindWord(incident.kind)));
  row.set("Field", matches::FieldName(incident.field));
  row.set("Station", incident.station ? matches::StationName(*incident.station) : std::string());
  row.set("HasTeam", !incident.team.empty());
  row.set("Team", incident.team);
  row.set("TeamHref", web::TeamPageHref(incident.team));
  row.set("Start", incident.start);
  // substr throws std::out_of_range if the text is shorter than the 11 characters of date and
  // separator, so the start can't be a shorter prefix.
  row.set("StartTime", logtime::StoredTimeText(incident.start).substr(kTimeOfDayAt));
  row.set("Ongoing", incident.ongoing());
  // No lasted_ms means the incident still goes on, so its length is counted from its start to
  // now_wall_ms: one that started 90000 ms ago shows "ongoing, " and the clock text of 90000.
  if (incident.lasted_ms) {
    row.set("Length", matches::MatchTimeText(*incident.lasted_ms));
  } else {
    row.set("Length", std::string(kOngoing) + ", " +
                          matches::MatchClockText(now_wall_ms - incident.start_wall_ms));
  }
  row.set("Worst", Worst(incident));
  row.set("Match", matches::MatchTitle(incident.match));
  row.set("At", matches::MatchTimeText(incident.at_ms));
  row.set("TimelineHref", TimelineHref(incident));
  return row;
}

mustache::data KindOptions(const std::optional<ProblemKind>& chosen) {
  // push_back adds only to data made as a list, so the type must be given here.
  mustache::data kinds(mustache::data::type::list);
  for (const ProblemKind kind : kFilterKinds) {
    mustache::data option;
    option.set("Name", std::string(problems::ProblemName(kind)));
    option.set("Word", std::string(KindWord(kind)));
    // With no kind chosen the empty optional equals none of the kinds, so no option is selected.
    option.set("Selected", chosen == kind);
    kinds.push_back(option);
  }
  return kinds;
}

}  // namespace

// kNoLink has a word though the filter doesn't offer it. Without a default case a compiler can
// warn when a new kind is not handled; the return after the switch covers values outside the
// enumerators.
std::string_view KindWord(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::kNoLink:
      return "No link";
    case ProblemKind::kLinkLost:
      return "Link lost";
    case ProblemKind::kLowBattery:
      return "Low battery";
    case ProblemKind::kPoorRadio:
      return "Poor radio";
    case ProblemKind::kFieldSilent:
      return "Field silent";
  }
  return "Problem";
}

// The at parameter is the incident's at_ms in plain milliseconds, so the link of one 4000 ms into
// its match ends in ?at=4000.
std::string TimelineHref(const Incident& incident) {
  return std::string(matches::kMatchesPath) + matches::MatchName(incident.match) +
         "?at=" + std::to_string(incident.at_ms);
}

// A template that doesn't parse is reported here, before there is a page to serve. nav is moved
// into the template set, and Serve reads it back from there.
kestrand::Result<std::unique_ptr<IncidentsPage>> IncidentsPage::New(
    const fieldindex::IncidentIndex& index, web::NavLinks nav, WallClock now) {
  using Made = kestrand::Result<std::unique_ptr<IncidentsPage>>;
  kestrand::Result<web::TemplateSet> templates =
      web::TemplateSet::Parse(IncidentsTemplates(), std::move(nav));
  if (!templates.ok()) return Made::Error(templates.error());
  return Made::Ok(std::unique_ptr<IncidentsPage>(
      new IncidentsPage(index, std::move(templates).value(), std::move(now))));
}

void IncidentsPage::Serve(http::ResponseWriter& response, const http::Request& request) const {
  if (!request.path.empty()) {
    http::NotFound(response, request);
    return;
  }
  // The clock is read once, so the day, the lengths of ongoing incidents and the Now value agree
  // even when a request runs across midnight.
  const int64_t now = now_();
  const std::string day = logtime::FormatWallClock(now).substr(0, kDateChars);
  const kestrand::Result<IncidentQuery> query = ParseIncidentsPageQuery(request.raw_query, day);
  if (!query.ok()) {
    http::WriteError(response, http::kStatusBadRequest, query.error());
    return;
  }
  const fieldindex::IncidentFilter& filter = query->filter;
  const bool filtered = Filtered(filter);
  const std::optional<fieldindex::IncidentPage> page =
      index_.List(filter, query->limit, query->before);
  const std::optional<fieldindex::DaySummary> summary = index_.Summary(day);
  const fieldindex::DirectoryState state = index_.State();
  // Rows need the page and totals need the summary, and they come from separate calls, so both
  // must be there before either is dereferenced below.
  const bool ready = page.has_value() && summary.has_value();

  mustache::data values;
  web::SetPageHead(values, {.title = kTitle,
                            .path = kIncidentsPath,
                            .nav = templates_.nav(),
                            .stylesheets = {kChartStylesheet, kIncidentsStylesheet}});
  values.set("Day", day);
  values.set("Ready", ready);
  values.set("BuildFailed", !ready && !state.error.empty());
  values.set("BuildError", state.error);
  values.set("RetryAfter", std::to_string(state.retry_after.count()));
  values.set("EventsHref", std::string(live::kEventsApiPath));
  values.set("MatchesPath", std::string(matches::kMatchesPath));
  values.set("TeamsPath", std::string(web::kTeamsPath));
  values.set("Now", std::to_string(now));
  values.set("FieldFilter", filter.field ? matches::FieldParameterText(*filter.field) : "");
  values.set("TeamFilter", filter.team.value_or(""));
  values.set("KindFilter", filter.kind ? std::string(problems::ProblemName(*filter.kind)) : "");
  values.set("Kinds", KindOptions(filter.kind));
  values.set("OngoingOnly", filter.ongoing_only);
  values.set("Filtered", filtered);
  values.set("FirstPage", !query->before.has_value());
  mustache::data rows(mustache::data::type::list);
  if (ready) {
    values.set("Summary", DaySummaryValues(*summary, kIncidentsPath));
    // The summary was asked for by day alone, so these totals don't change with the filter or the
    // page shown.
    values.set("Total", std::to_string(summary->incidents));
    values.set("Ongoing", std::to_string(summary->ongoing));
    for (const Incident& incident : page->incidents) rows.push_back(IncidentRow(incident, now));
    const bool empty = page->incidents.empty();
    values.set("HasIncidents", !empty);
    // An empty list sets one of two flags: NoIncidents only on the unfiltered first page,
    // NoneFound when a filter or a cursor may be why nothing is left.
    values.set("NoIncidents", empty && !filtered && !query->before);
    values.set("NoneFound", empty && (filtered || query->before));
    values.set("HasOlder", page->next.has_value());
    if (page->next) {
      values.set("OlderHref", std::string(kIncidentsPath) + OlderPageQuery(*query, *page->next));
    }
  }
  values.set("Incidents", rows);
  // The page holds lengths counted up to the moment of the request, so a stored copy would show
  // old ones.
  response.SetHeader("Cache-Control", "no-store");
  web::WritePageOr500(response, templates_.Render(kTemplate, values));
}

void ServeIncidentsFieldLogOff(http::ResponseWriter& response, const http::Request&) {
  http::WriteError(response, http::kStatusServiceUnavailable, kFieldLogOffError);
}

}  // namespace incidents
