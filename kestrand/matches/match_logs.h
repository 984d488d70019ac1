// The application log beside one match: the window of stored times from
// kLogMargin before the match's first row to kLogMargin after its last, the
// path of its rows as JSON, and the links into the log viewer that open the
// same window. The rows themselves are read by the match pages' handlers
// through the log viewer's reader. Pure functions; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kestrand/logs/log_window.h"
#include "kestrand/match_naming/match_identity.h"

namespace matches {

inline constexpr std::chrono::seconds kLogMargin{10};
// Rows the timeline page shows; the rest are a link away.
inline constexpr size_t kTimelineLogRows = 200;
// Rows of this level or worse (emerg, alert, crit, err) are marked.
inline constexpr int64_t kMarkedLogLevel = 3;

// The window of a match whose first and last rows were stored at `first`
// and `last`; nothing when either is not a time.
std::optional<logs::TimeWindow> MatchLogWindow(std::string_view first, std::string_view last);

// "/api/matches/1-1-5/logs"
std::string MatchLogsPath(const MatchKey& key);

// The log viewer's page filtered to `window` ("/logs/?since=...&until=..."),
// with `bound` ("after" or "before") set to `id` when given.
std::string LogViewerHref(const logs::TimeWindow& window, std::string_view bound = {},
                          std::optional<int64_t> id = std::nullopt);

}  // namespace matches
