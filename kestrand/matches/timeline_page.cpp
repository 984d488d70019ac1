#include "kestrand/matches/timeline_page.h"

#include <algorithm>

#include "kestrand/k4fieldlog/stored_time.h"
#include "kestrand/matches/match_identity.h"
#include "kestrand/matches/match_list.h"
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

mustache::data EventData(const EventLine& line) {
  mustache::data d;
  d.set("Colour", line.colour);
  d.set("Station", line.station);
  d.set("Name", line.name);
  d.set("NameLinked", !line.name_href.empty());
  d.set("NameHref", line.name_href);
  d.set("What", line.what);
  d.set("At", line.at);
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

}  // namespace

EventLine MakeEventLine(const MatchEvent& event, const MatchSeries& series) {
  EventLine line;
  line.colour = TeamColour(event.team);
  line.station = StationName(event.team);
  line.name = series.names[event.team];
  line.name_href = series.name_hrefs[event.team];
  line.what = event.what;
  line.at = MatchTimeText(event.at_millis);
  if (event.lasted_millis) line.lasted = MatchTimeText(*event.lasted_millis);
  return line;
}

std::string SeriesPath(const MatchKey& key) {
  return std::string(kMatchListApiPath) + "/" + MatchName(key) + std::string(kSeriesSuffix);
}

kestrand::Result<std::string> RenderTimeline(const web::TemplateSet& templates, const MatchKey& key,
                                             const MatchSummary* summary, const MatchSeries& series,
                                             std::span<const MatchEvent> events) {
  mustache::data values;
  const std::string title = MatchTitle(key);
  const std::string page_title = title + std::string(kTimelineTitleSuffix);
  const std::string page_path = std::string(kMatchesPath) + MatchName(key);
  web::SetPageHead(values, {.title = page_title,
                            .path = page_path,
                            .nav = templates.nav(),
                            .stylesheets = {kChartStylesheet, kTimelineStylesheet}});
  values.set("Title", title);
  const std::string fields = summary != nullptr ? FieldsText(*summary) : std::string();
  values.set("HasFields", !fields.empty());
  values.set("Fields", fields);
  std::string start = k4fieldlog::StoredTimeText(series.first_time);
  if (series.samples.empty()) {
    start = summary != nullptr ? k4fieldlog::StoredTimeText(summary->first) : "-";
  }
  values.set("Start", start);
  values.set("Duration", MatchClockText(series.length_millis()));
  values.set("Reports", std::to_string(series.samples.size()));
  values.set("CsvHref", std::string(kMatchesPath) + MatchName(key) + ".csv");
  values.set("SeriesHref", SeriesPath(key));
  const int64_t left_out = series.left_out + series.unreadable_times;
  values.set("HasLeftOut", left_out > 0);
  values.set("LeftOut", std::to_string(left_out));

  mustache::data teams(mustache::data::type::list);
  for (size_t team = 0; team < k4field::kTeamCount; ++team) teams.push_back(TeamData(team, series));
  values.set("Teams", teams);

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
