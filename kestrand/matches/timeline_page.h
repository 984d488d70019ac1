// The timeline page of one match ("/matches/1-1-5"): the four teams in
// their colours, a chart per team drawn by static/timeline.js from the
// match's series (series JSON at "/api/matches/1-1-5/series"), and under
// the charts the event table and the application log rows of the match's
// window (match_logs.h), both rendered here so they read without
// JavaScript and take their room before the charts are drawn. The charts
// mark the log's rows of level 0-3 (from "/api/matches/1-1-5/logs?level=3").
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "kestrand/base/status.h"
#include "kestrand/logs/log_window.h"
#include "kestrand/match_naming/match_identity.h"
#include "kestrand/matches/match_catalog.h"
#include "kestrand/matches/match_events.h"
#include "kestrand/matches/match_series.h"
#include "kestrand/web/template_set.h"

namespace matches {

// Events the table lists at most; the page says how many more there were.
inline constexpr size_t kMaxTableEvents = 2000;

// One line of the event table, as page text.
struct EventLine {
  std::string colour;     // "#CC0000"
  std::string station;    // "Red 1"
  std::string name;       // the team's name
  std::string name_href;  // its team page; empty for "(blank)"
  std::string what;
  std::string at;         // "1:23.4"
  int64_t at_millis = 0;  // the same, for the page's script
  std::string lasted;     // "0:02.5", or "" for the lowest values
  bool operator==(const EventLine&) const = default;
};

EventLine MakeEventLine(const MatchEvent& event, const MatchSeries& series);

// What the page shows of the application log during the match.
struct TimelineLogs {
  std::optional<logs::TimeWindow> window;  // nothing: the match's times are no times
  std::optional<logs::WindowResult> read;  // nothing: no window, or reading failed
  std::string error;                       // why reading failed
};

// "/api/matches/1-1-5/series"
std::string SeriesPath(const MatchKey& key);

// The page of `key`; `summary` gives its fields when the directory knows
// it (else the page leaves them out).
kestrand::Result<std::string> RenderTimeline(const web::TemplateSet& templates, const MatchKey& key,
                                             const MatchSummary* summary, const MatchSeries& series,
                                             std::span<const MatchEvent> events,
                                             const TimelineLogs& logs);

}  // namespace matches
