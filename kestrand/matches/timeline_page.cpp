/*
 * Turns a match's series, events, log rows and optional summary into the HTML of its timeline
 * page. RenderTimeline fills one tree of template values: the page head, the match's facts and
 * links, the log section through SetLogValues, then the team and event lists, and renders it as
 * the last step. Flags such as HasEvents go beside the texts and lists they describe. Events pass
 * through MakeEventLine, which turns a team index into colour, station and name. No state is kept
 * between calls.
 */
#include "kestrand/matches/timeline_page.h"

#include <algorithm>

#include "kestrand/base/stored_time.h"
#include "kestrand/logs/log_row.h"
#include "kestrand/match_naming/match_identity.h"
#include "kestrand/matches/match_list.h"
#include "kestrand/matches/match_logs.h"
#include "kestrand/matches/match_templates.h"
#include "kestrand/matches/match_time.h"
#include "kestrand/web/page_head.h"

namespace matches {
namespace {

namespace mustache = kainjow::mustache;

constexpr std::string_view kSeriesSuffix = "/series";
constexpr std::string_view kTimelineTitleSuffix = ": timeline";
constexpr std::string_view kChartStylesheet = "/static/uPlot.min.css";
constexpr std::string_view kTimelineStylesheet = "/static/timeline.css";
// The log viewer's rules: its rows are highlighted here as there.
constexpr std::string_view kLogStylesheet = "/static/logs.css";

mustache::data EventData(const EventLine& line) {
  mustache::data d;
  d.set("Colour", line.colour);
  d.set("Station", line.station);
  d.set("Name", line.name);
  d.set("NameLinked", !line.name_href.empty());
  d.set("NameHref", line.name_href);
  d.set("What", line.what);
  d.set("At", line.at);
  d.set("AtMs", std::to_string(line.at_millis));
  d.set("Lasted", line.lasted);
  return d;
}

mustache::data TeamData(size_t team, const MatchSeries& series) {
  mustache::data d;
  d.set("Index", std::to_string(team));
  d.set("Colour", std::string(TeamColour(team)));
  d.set("Station", StationName(team));
  d.set("Name", series.names[team]);
  d.set("NameLinked", !series.name_hrefs[team].empty());
  d.set("NameHref", series.name_hrefs[team]);
  return d;
}

mustache::data LogRowData(const logs::LogRow& row) {
  mustache::data d;
  d.set("Id", std::to_string(row.id));
  d.set("Time", row.timestamp);
  d.set("Level", logs::LevelName(row.level));
  // Lower numbers are more severe; a negative level lies outside the scale and is not highlighted.
  d.set("Highlight", row.level >= 0 && row.level <= logs::kHighlightedLevel);
  d.set("Host", row.host);
  d.set("App", row.app);
  d.set("Client", row.client);
  d.set("Message", row.message);
  return d;
}

// The log section's values: the window and its viewer link, the rows, and
// what was left unread and where the rest is.
void SetLogValues(mustache::data& values, const TimelineLogs& logs) {
  // Set before the early return, so the template can tell a match without a window from one whose
  // log could not be read.
  values.set("LogNoWindow", !logs.window.has_value());
  if (!logs.window) return;
  mustache::data window;
  window.set("Since", logs.window->since());
  window.set("Until", logs.window->until());
  // Only a successful read can supply an end; otherwise the viewer link is built without one.
  const std::optional<int64_t> end = logs.read ? logs.read->end : std::nullopt;
  window.set("ViewerHref", LogViewerHref(*logs.window, "before", end));
  values.set("LogWindow", window);
  // The window and its viewer link are already set here, so a failed read still shows them beside
  // the error.
  if (!logs.read) {
    values.set("LogError", logs.error);
    return;
  }
  const logs::WindowResult& read = *logs.read;
  mustache::data rows(mustache::data::type::list);
  for (const logs::LogRow& row : read.rows) rows.push_back(LogRowData(row));
  values.set("LogRows", rows);
  values.set("HasLogRows", !read.rows.empty());
  // No rows proves that there are none only when the whole window was read.
  values.set("LogNone", read.rows.empty() && read.complete);
  if (read.complete || !read.next) return;
  mustache::data rest;
  rest.set("Href", LogViewerHref(*logs.window, "after", read.next));
  // An incomplete read ended in one of two ways. If it reports how far it searched, or brought
  // fewer than kTimelineLogRows rows, part of the window is unsearched and the page says up to
  // where. Otherwise the table is simply full and the link leads to further rows.
  if (read.searched_to || read.rows.size() < kTimelineLogRows) {
    rest.set("SearchedTo",
             read.searched_to ? read.searched_to->timestamp : std::string("the window's start"));
    values.set("LogNotAll", rest);
  } else {
    values.set("LogMore", rest);
  }
}

}  // namespace

// `event.team` indexes the names and links directly, so it must be below kTeamCount. `lasted`
// stays empty for an event without a duration.
EventLine MakeEventLine(const MatchEvent& event, const MatchSeries& series) {
  EventLine line;
  line.colour = TeamColour(event.team);
  line.station = StationName(event.team);
  line.name = series.names[event.team];
  line.name_href = series.name_hrefs[event.team];
  line.what = event.what;
  line.at = MatchTimeText(event.at_millis);
  line.at_millis = event.at_millis;
  if (event.lasted_millis) line.lasted = MatchTimeText(*event.lasted_millis);
  return line;
}

std::string SeriesPath(const MatchKey& key) {
  return std::string(kMatchListApiPath) + "/" + MatchName(key) + std::string(kSeriesSuffix);
}

kestrand::Result<std::string> RenderTimeline(const web::TemplateSet& templates, const MatchKey& key,
                                             const MatchSummary* summary, const MatchSeries& series,
                                             std::span<const MatchEvent> events,
                                             const TimelineLogs& logs) {
  mustache::data values;
  const std::string title = MatchTitle(key);
  const std::string page_title = title + std::string(kTimelineTitleSuffix);
  const std::string page_path = std::string(kMatchesPath) + MatchName(key);
  web::SetPageHead(values,
                   {.title = page_title,
                    .path = page_path,
                    .nav = templates.nav(),
                    .stylesheets = {kChartStylesheet, kLogStylesheet, kTimelineStylesheet}});
  values.set("Title", title);
  const std::string fields = summary != nullptr ? FieldsText(*summary) : std::string();
  values.set("HasFields", !fields.empty());
  values.set("Fields", fields);
  std::string start = logtime::StoredTimeText(series.first_time);
  // Without samples the series has no first time, so the start comes from the summary, or is "-"
  // when there is none either.
  if (series.samples.empty()) {
    start = summary != nullptr ? logtime::StoredTimeText(summary->first) : "-";
  }
  values.set("Start", start);
  values.set("Duration", MatchClockText(series.length_millis()));
  values.set("Reports", std::to_string(series.samples.size()));
  values.set("CsvHref", std::string(kMatchesPath) + MatchName(key) + ".csv");
  values.set("SeriesHref", SeriesPath(key));
  values.set("LogMarksHref", MatchLogsPath(key) + "?level=" + std::to_string(kMarkedLogLevel));
  // The stored text as it is, unlike Start, which goes through StoredTimeText for display.
  values.set("ChartStart", series.first_time);
  SetLogValues(values, logs);
  // One figure for both causes: 3 reports over the cap and 1 with an unreadable time show as 4.
  const int64_t left_out = series.left_out + series.unreadable_times;
  values.set("HasLeftOut", left_out > 0);
  values.set("LeftOut", std::to_string(left_out));

  mustache::data teams(mustache::data::type::list);
  for (size_t team = 0; team < k4field::kTeamCount; ++team) teams.push_back(TeamData(team, series));
  values.set("Teams", teams);

  // The first events in the given order are listed: of 2005, 2000 are shown and 5 counted as left
  // out. `listed` never exceeds the size, so the subtraction below cannot wrap.
  const size_t listed = std::min(events.size(), kMaxTableEvents);
  mustache::data lines(mustache::data::type::list);
  for (size_t i = 0; i < listed; ++i) lines.push_back(EventData(MakeEventLine(events[i], series)));
  values.set("HasEvents", !events.empty());
  values.set("Events", lines);
  values.set("HasEventsLeftOut", events.size() > listed);
  values.set("EventsLeftOut", std::to_string(events.size() - listed));
  return templates.Render(kTimelineTemplate, values);
}

}  // namespace matches
