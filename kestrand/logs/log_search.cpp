#include "kestrand/logs/log_search.h"

#include <algorithm>
#include <limits>

#include "kestrand/applog/log_table.h"
#include "kestrand/logs/log_sql.h"

namespace logs {
namespace {

using kestrand::Result;
using kestrand::Status;

constexpr int64_t kNoRowid = std::numeric_limits<int64_t>::min();

Status ReadError(const std::string& what, const std::string& error) {
  return Status::Error("read logs: " + what + ": " + error);
}

// One integer from `sql` (bound to `value` when given), or kNoRowid for
// NULL or no row.
Result<int64_t> ReadInteger(db::Connection& connection, const char* sql,
                            std::optional<int64_t> value = std::nullopt) {
  Result<db::Statement> statement = connection.Prepare(sql);
  if (!statement.ok()) return ReadError(sql, statement.error());
  if (value) {
    const Status bound = statement->BindInt64(1, *value);
    if (!bound.ok()) return ReadError(sql, bound.error());
  }
  Result<db::Step> step = statement->Next();
  if (!step.ok()) return ReadError(sql, step.error());
  if (*step == db::Step::kDone || statement->ColumnIsNull(0)) return kNoRowid;
  return statement->ColumnInt64(0);
}

// The first row at or after `id` (reading backward) or at or before it
// (forward): where the search stopped.
std::optional<SearchEdge> EdgeRow(db::Connection& connection, int64_t id, bool forward) {
  const char* sql = forward
                        ? "SELECT rowid, timestamp FROM logs WHERE rowid <= ? ORDER BY rowid DESC "
                          "LIMIT 1"
                        : "SELECT rowid, timestamp FROM logs WHERE rowid >= ? ORDER BY rowid LIMIT 1";
  Result<db::Statement> statement = connection.Prepare(sql);
  if (!statement.ok() || !statement->BindInt64(1, id).ok()) return std::nullopt;
  Result<db::Step> step = statement->Next();
  if (!step.ok() || *step == db::Step::kDone) return std::nullopt;
  return SearchEdge{statement->ColumnInt64(0), std::string(statement->ColumnText(1))};
}

// Reads the window [lo, hi) into `rows`, at most `wanted` of them.
Status ReadWindow(db::Statement& statement, const SqlConditions& conditions, int64_t lo,
                  int64_t hi, size_t wanted, std::vector<LogRow>& rows) {
  statement.Reset();
  const Status bound = [&] {
    Status status = statement.BindInt64(1, lo);
    if (status.ok()) status = statement.BindInt64(2, hi);
    if (status.ok()) status = BindValues(statement, 3, conditions.values);
    const int limit_index = 3 + static_cast<int>(conditions.values.size());
    if (status.ok()) status = statement.BindInt64(limit_index, static_cast<int64_t>(wanted));
    return status;
  }();
  if (!bound.ok()) return ReadError("bind", bound.error());
  for (;;) {
    Result<db::Step> step = statement.Next();
    if (!step.ok()) return ReadError("window", step.error());
    if (*step == db::Step::kDone) break;
    rows.push_back(kestrand::ReadLogRow(statement));
  }
  // Done with the window: let the writer commit.
  statement.Reset();
  return Status();
}

// The width of the window after one of `width` rowids that took `took` to
// read, with `left` of the budget.
int64_t NextWindow(int64_t width, SearchClock::duration took, SearchClock::duration left,
                   const SearchLimits& limits) {
  const int64_t most = std::max<int64_t>(limits.max_window, 1);
  const int64_t fewest = std::clamp<int64_t>(limits.min_window, 1, most);
  int64_t next = width * 4;
  if (took.count() > 0) {
    const double per_rowid = static_cast<double>(took.count()) / static_cast<double>(width);
    const double aim = static_cast<double>(
        std::min<SearchClock::duration>(limits.window_time, std::max(left, SearchClock::duration(0)))
            .count());
    next = std::min(next, static_cast<int64_t>(aim / per_rowid));
  }
  return std::clamp(next, fewest, most);
}

}  // namespace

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
  const std::string sql = "SELECT " + kestrand::LogRowColumns() +
                          " FROM logs WHERE rowid >= ? AND rowid < ?" + conditions.text +
                          (result.forward ? " ORDER BY rowid ASC" : " ORDER BY rowid DESC") +
                          " LIMIT ?";
  Result<db::Statement> statement = connection->Prepare(sql);
  if (!statement.ok()) return ReadError("prepare", statement.error());

  int64_t window = std::max<int64_t>(limits.first_window, 1);
  int64_t lo = floor;  // the unread rowids: [lo, hi)
  int64_t hi = top;
  while (lo < hi && result.rows.size() < limits.rows) {
    const int64_t width = std::min(window, hi - lo);
    const int64_t window_lo = result.forward ? lo : hi - width;
    const int64_t window_hi = result.forward ? lo + width : hi;
    const SearchClock::time_point window_start = limits.now();
    const Status read = ReadWindow(*statement, conditions, window_lo, window_hi,
                                   limits.rows - result.rows.size(), result.rows);
    if (!read.ok()) return read;
    if (result.forward) {
      lo = window_hi;
    } else {
      hi = window_lo;
    }
    const SearchClock::time_point now = limits.now();
    if (lo < hi && result.rows.size() < limits.rows && now - start >= limits.budget) {
      result.complete = false;
      break;
    }
    window = NextWindow(width, now - window_start, limits.budget - (now - start), limits);
  }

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
