// The one way the viewer reads a stretch of the `logs` table: rowid
// windows (rowid >= lo AND rowid < hi AND the conditions), each its own
// short statement sized to a few milliseconds of reading, until enough rows
// are found, the stretch is read or the time budget is spent. Between
// windows the statement is reset, so the reader's shared lock never holds
// the log's writer for longer than one window. Both the newest-first search
// (log_search.h) and a time window's forward read (log_window.h) use it.
//
// Threads: any thread; it blocks on the database (handler threads only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/logs/log_row.h"
#include "kestrand/logs/log_search.h"
#include "kestrand/logs/log_sql.h"

namespace logs {

// The rowids still to read: [lo, hi).
struct RowidSpan {
  int64_t lo = 0;
  int64_t hi = 0;
  bool empty() const { return lo >= hi; }
};

struct ScanOutcome {
  RowidSpan unread;  // what is left of the span
  // The budget ended the scan with rows still wanted and rowids unread.
  bool out_of_time = false;
};

// Reads `span` newest first, or oldest first when `forward`, appending the
// rows that pass `conditions` to `rows` until it holds `wanted`. The budget
// counts from `start`. The error names what failed ("read logs: ...").
kestrand::Result<ScanOutcome> ScanRowids(db::Connection& connection,
                                         const SqlConditions& conditions, RowidSpan span,
                                         bool forward, size_t wanted, const SearchLimits& limits,
                                         SearchClock::time_point start, std::vector<LogRow>& rows);

// Counts the rows of `span` that pass `conditions`, newest first, up to
// `cap`; stops early when the budget (counted from `start`) ends. The
// count, and whether it stopped short (at the cap or the budget).
kestrand::Result<std::pair<int64_t, bool>> CountRowids(db::Connection& connection,
                                                       const SqlConditions& conditions,
                                                       RowidSpan span, int64_t cap,
                                                       const SearchLimits& limits,
                                                       SearchClock::time_point start);

// One integer from `sql` (bound to `value` when given), or kNoRowid for
// NULL or no row.
inline constexpr int64_t kNoRowid = std::numeric_limits<int64_t>::min();
kestrand::Result<int64_t> ReadInteger(db::Connection& connection, const char* sql,
                                      std::optional<int64_t> value = std::nullopt);

// The first row at or after `id` (when a backward read stopped there) or at
// or before it (forward): where a read stopped.
std::optional<SearchEdge> EdgeRow(db::Connection& connection, int64_t id, bool forward);

// "read logs: <what>: <error>".
kestrand::Status ReadError(const std::string& what, const std::string& error);

}  // namespace logs
