// The rows of the application log whose stored time lies in a window (the
// rows beside a match), in the order the log stores them.
//
// The table has no index but its rowid, and a newest-first scan cannot
// reach a window of this morning within its budget. Rows are stored in
// arrival order, which follows their senders' times closely, so the read
// finds where the window lies by a binary search over rowids on the
// timestamp, widened by kClockSlack on both sides for senders whose clocks
// run a little ahead or behind, and then reads that stretch forward through
// ScanRowids with the window's conditions. Each probe of the search reads
// a few rows and takes the median of their times, so one sender with a
// wrong clock does not steer it; a probe that finds no time (rows stamped
// with the zero time, year 0001) widens the stretch, never narrows it.
// Rows without a time never fall in a window.
//
// Threads: any thread; it blocks on the database (handler threads only).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/logs/log_row.h"
#include "kestrand/logs/log_search.h"

namespace logs {

// How far a sender's clock may be off the arrival order and its rows still
// be found.
inline constexpr std::chrono::seconds kClockSlack{30};
// Rows one read gives at most.
inline constexpr size_t kMaxWindowRows = 500;
// Stored times before this are the zero time: no time at all.
inline constexpr std::string_view kFirstRealTime = "0002-01-01 00:00:00.000";

// Both ends inclusive, in milliseconds of wall-clock time: a stored text's
// digits read as UTC (logtime::FormatWallClock writes them back).
struct TimeWindow {
  int64_t since_millis = 0;
  int64_t until_millis = 0;
  std::string since() const;  // "YYYY-MM-DD HH:MM:SS.mmm"
  std::string until() const;
  bool operator==(const TimeWindow&) const = default;
};

struct WindowRequest {
  TimeWindow window;
  std::optional<int64_t> after;      // only rows with rowid > after: the last `next`
  std::optional<int64_t> max_level;  // only rows of this level or worse
  size_t rows = kMaxWindowRows;
};

struct WindowResult {
  std::vector<LogRow> rows;  // in rowid order
  // False when more rows may follow: there were more than asked for, or
  // the budget ended the read (then `searched_to` says how far it got).
  bool complete = true;
  // The `after` that goes on, when not complete.
  std::optional<int64_t> next;
  std::optional<SearchEdge> searched_to;
  // No row of the window was looked for at or past this rowid; nothing for
  // an empty table.
  std::optional<int64_t> end;
};

// The error names what failed ("read logs: ...").
kestrand::Result<WindowResult> ReadLogWindow(db::Database& database, const WindowRequest& request,
                                             const SearchLimits& limits = {});

}  // namespace logs
