#include "kestrand/logs/log_search.h"

#include <algorithm>

#include "kestrand/logs/log_scan.h"
#include "kestrand/logs/log_sql.h"

namespace logs {
using kestrand::Result;

Result<SearchResult> SearchLogs(db::Database& database, const LogFilter& filter,
                                const SearchLimits& limits) {
  const SearchClock::time_point start = limits.now();
  Result<db::Connection> connection = database.Acquire();
  if (!connection.ok()) return ReadError("connect", connection.error());
  SearchResult result;
  result.forward = filter.after.has_value() && !filter.before.has_value();

  Result<int64_t> newest = ReadInteger(*connection, "SELECT max(rowid) FROM logs");
  if (!newest.ok()) return newest.status();
  Result<int64_t> oldest = ReadInteger(*connection, "SELECT min(rowid) FROM logs");
  if (!oldest.ok()) return oldest.status();
  if (*newest == kNoRowid) return result;  // an empty table

  // Nothing lies above the newest row; this also keeps `after + 1` below
  // from overflowing at the largest row id.
  if (filter.after && *filter.after >= *newest) return result;

  // The rowids in play: [floor, top).
  int64_t floor = *oldest;
  if (filter.after) floor = std::max(floor, *filter.after + 1);
  int64_t top = *newest + 1;
  if (filter.before) top = std::min(top, *filter.before);

  const SqlConditions conditions = FilterConditions(filter);
  Result<ScanOutcome> scan = ScanRowids(*connection, conditions, RowidSpan{floor, top},
                                        result.forward, limits.rows, limits, start, result.rows);
  if (!scan.ok()) return scan.status();
  result.complete = !scan->out_of_time;
  const int64_t lo = scan->unread.lo;
  const int64_t hi = scan->unread.hi;

  if (result.forward) {
    std::reverse(result.rows.begin(), result.rows.end());
    if (!result.complete) result.searched_to = EdgeRow(*connection, lo - 1, true);
    // The older page goes on below the oldest row shown, `after` dropped.
    if (!result.rows.empty() && result.rows.back().id > *oldest) {
      result.next = result.rows.back().id;
    }
  } else if (!result.complete) {
    result.searched_to = EdgeRow(*connection, hi, false);
    result.next = hi;
  } else if (result.rows.size() == limits.rows && result.rows.back().id > floor) {
    result.next = result.rows.back().id;
  }
  return result;
}

}  // namespace logs
