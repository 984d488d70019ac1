// The JSON answers of the match pages, written with base/json_writer.h:
// the match list and a match's series for the charts (errors are
// http/json_reply.h's objects). Text from the database or the reports is
// made valid UTF-8 first. Pure functions; any thread.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kestrand/base/json_writer.h"
#include "kestrand/fieldindex/match_page.h"
#include "kestrand/matches/match_series.h"

namespace matches {

// A match's "round", "instance" and "num" members, as every answer that
// names a match writes them, into the object `json` has open.
void WriteMatchKeyMembers(kestrand::JsonWriter& json, const k4fieldlog::MatchKey& key);

// {"matches": [{"round": 1, "instance": 1, "num": 5,
//   "fields": [{"fieldSet": 1, "field": 2}], "first": "<stored time>",
//   "last": "<stored time>", "reports": 12, "rows": 14}, ...],
//  "next": "<cursor>" or null on the last page,
//  "directory": {"full": false, "dropped": 0}}
std::string MatchListJson(std::span<const fieldindex::MatchSummary> matches,
                          std::optional<int64_t> next = std::nullopt,
                          const fieldindex::DirectoryState& directory = {});

// {"error": "<why>", "retryAfter": <seconds>}: the list cannot be given yet.
std::string NotReadyJson(std::string_view error, std::chrono::seconds retry_after);

// {"t": [seconds from the first report, ...], "modes": [mode names by code],
//  "teams": [{"station": "Red 1", "name": ..., "colour": "#CC0000",
//   "connected": [0 or 1, ...], "mode": [code, ...], "battery": [...],
//   "quality": [...], "rssi": [...]}, ... four], "reports": <in the
//  series>, "leftOut": <reports not in it>}. The arrays hold `points`
// (ChartPoints of the series), the names and counts come from `series`.
std::string SeriesJson(const MatchSeries& series, std::span<const MatchSample> points);

}  // namespace matches
