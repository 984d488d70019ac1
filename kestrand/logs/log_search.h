// The viewer's search: rows of the `logs` table that pass a filter, newest
// first, a page at a time, and how many rows pass in all.
//
// The rows the search index holds (kestrand/logindex/: every rowid up to
// its `covered_to`) are found through it (index_query.h), whole and at
// once. The rows after them, not yet indexed (the indexer's lag, or the
// whole log while the index is built or when it cannot serve the filter,
// as for a `q` of fewer than three characters), are read from the table,
// which has no index but its rowid, the order of arrival: the search reads
// rowid windows (rowid >= lo AND rowid < hi AND the
// filter, newest first, at most the rows still wanted), each window its own
// short statement, sized to a few milliseconds of reading, and stops when the
// page is full, the table's start is reached, or the time budget for
// reading is spent. In the last case it says how far back it got and where
// to go on. Between windows the statement is reset, so the reader's shared
// lock never holds the log's writer for longer than one window.
//
// With `after` and no `before` it reads forward from `after` instead: the
// rows just after it (the page's "Newer" link), still shown newest first.
//
// The count covers the whole filter but `before` and `after`: exact up to
// kMatchedCap, and a lower bound past it or when the budget ended the
// count of the rows not yet indexed.
//
// Threads: any thread; it blocks on the database (handler threads only).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/logindex/log_index.h"
#include "kestrand/logs/log_filter.h"
#include "kestrand/logs/log_row.h"

namespace logs {

using SearchClock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kSearchBudget{250};
// Rows counted exactly; past this the count says "at least".
inline constexpr int64_t kMatchedCap = 10000;

struct SearchLimits {
  size_t rows = kDefaultPageRows;
  // Reading time after which an unfilled page is answered as it stands.
  std::chrono::nanoseconds budget = kSearchBudget;
  // Reading time each window aims at: a reader's lock holds the log
  // writer's COMMIT back about this long at most, and the budget is overrun
  // by a fraction of it at most. The next window is sized from how fast the
  // last one read (at most four times as wide), never past what the budget
  // has left.
  std::chrono::nanoseconds window_time = std::chrono::milliseconds(8);
  // Rowids in the first window, and the fewest and most in any.
  int64_t first_window = 256;
  int64_t min_window = 64;
  int64_t max_window = 262144;
  std::function<SearchClock::time_point()> now = [] { return SearchClock::now(); };
};

// True once a read that began at `start` has spent the limits' budget.
inline bool OutOfBudget(const SearchLimits& limits, SearchClock::time_point start) {
  return limits.now() - start >= limits.budget;
}

// The row where an unfinished search stopped.
struct SearchEdge {
  int64_t id = 0;
  std::string timestamp;
};

struct SearchResult {
  std::vector<LogRow> rows;  // newest first
  // The `before` of the next older page, or where an unfinished backward
  // search goes on; nothing when no older row is left.
  std::optional<int64_t> next;
  bool complete = true;
  // When not complete: the last row examined (the oldest, or when reading
  // forward the newest), if the table still holds a row there.
  std::optional<SearchEdge> searched_to;
  bool forward = false;  // read forward from `after`
  // Rows that pass the filter, before and after aside; a lower bound when
  // `matched_at_least`.
  int64_t matched = 0;
  bool matched_at_least = false;
};

// The error names what failed ("read logs: ..."). With `index`, the rows
// it covers are found through it; a read of it that fails is reported to
// it and the search is made again without it.
kestrand::Result<SearchResult> SearchLogs(db::Database& database, const LogFilter& filter,
                                          const SearchLimits& limits = {},
                                          logindex::LogIndex* index = nullptr);

}  // namespace logs
