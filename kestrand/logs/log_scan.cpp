/*
 * Reads or counts the rows in a span of rowids through a run of small windows. ScanRowids and
 * CountRowids follow the same loop: prepare one statement, bind a window's bounds, the conditions
 * and a limit, read, reset, move the span's edge past the window, then check the budget.
 * NextWindow sizes each following window from the time the last one took. The start time comes
 * from the caller, so several reads can share one budget, and found rows are appended to the
 * caller's vector, so several scans can fill one page.
 */
#include "kestrand/logs/log_scan.h"

#include <algorithm>

#include "kestrand/applog/log_table.h"

namespace logs {
namespace {

using kestrand::Result;
using kestrand::Status;

// Reads the window [lo, hi) into `rows`, at most `wanted` of them.
Status ReadWindow(db::Statement& statement, const SqlConditions& conditions, int64_t lo, int64_t hi,
                  size_t wanted, std::vector<LogRow>& rows) {
  // SQLite refuses new bindings on a statement that is still running, so the reset has to come
  // before the binds.
  statement.Reset();
  const Status bound = [&] {
    Status status = statement.BindInt64(1, lo);
    if (status.ok()) status = statement.BindInt64(2, hi);
    if (status.ok()) status = BindValues(statement, 3, conditions.values);
    // The bounds are parameters 1 and 2 and the conditions' values start at 3, so the limit
    // follows them: two values take 3 and 4, and the limit is 5. This must match the order of the
    // "?" in the text ScanRowids builds.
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
  // Limits of zero or less still give a window of one rowid, and `fewest` cannot exceed `most`,
  // which std::clamp requires.
  const int64_t most = std::max<int64_t>(limits.max_window, 1);
  const int64_t fewest = std::clamp<int64_t>(limits.min_window, 1, most);
  int64_t next = width * 4;
  // When the clock did not advance there is no speed to measure, and only the fourfold growth
  // applies.
  if (took.count() > 0) {
    const double per_rowid = static_cast<double>(took.count()) / static_cast<double>(width);
    const double aim =
        static_cast<double>(std::min<SearchClock::duration>(
                                limits.window_time, std::max(left, SearchClock::duration(0)))
                                .count());
    // With 8 ms to aim at, 256 rowids read in 1 ms would allow 2048, so the fourfold 1024 wins;
    // had they taken 16 ms, the next window would be 128.
    next = std::min(next, static_cast<int64_t>(aim / per_rowid));
  }
  return std::clamp(next, fewest, most);
}

}  // namespace

Status ReadError(const std::string& what, const std::string& error) {
  return Status::Error("read logs: " + what + ": " + error);
}

Result<int64_t> ReadInteger(db::Connection& connection, const char* sql,
                            std::optional<int64_t> value) {
  Result<db::Statement> statement = connection.Prepare(sql);
  if (!statement.ok()) return ReadError(sql, statement.error());
  if (value) {
    const Status bound = statement->BindInt64(1, *value);
    if (!bound.ok()) return ReadError(sql, bound.error());
  }
  Result<db::Step> step = statement->Next();
  if (!step.ok()) return ReadError(sql, step.error());
  // max() and min() over an empty table give one row holding NULL, not zero rows, so both cases
  // are tested.
  if (*step == db::Step::kDone || statement->ColumnIsNull(0)) return kNoRowid;
  return statement->ColumnInt64(0);
}

// Rowids can have gaps, so this takes the nearest row on the side already read: if a forward read
// stopped at 499 and that row is gone, 498 may answer. A failed query gives nothing instead of an
// error, so the caller loses only the edge and keeps its rows.
std::optional<SearchEdge> EdgeRow(db::Connection& connection, int64_t id, bool forward) {
  const char* sql =
      forward ? "SELECT rowid, timestamp FROM logs WHERE rowid <= ? ORDER BY rowid DESC "
                "LIMIT 1"
              : "SELECT rowid, timestamp FROM logs WHERE rowid >= ? ORDER BY rowid LIMIT 1";
  Result<db::Statement> statement = connection.Prepare(sql);
  if (!statement.ok() || !statement->BindInt64(1, id).ok()) return std::nullopt;
  Result<db::Step> step = statement->Next();
  if (!step.ok() || *step == db::Step::kDone) return std::nullopt;
  return SearchEdge{statement->ColumnInt64(0), std::string(statement->ColumnText(1))};
}

Result<ScanOutcome> ScanRowids(db::Connection& connection, const SqlConditions& conditions,
                               RowidSpan span, bool forward, size_t wanted,
                               const SearchLimits& limits, SearchClock::time_point start,
                               std::vector<LogRow>& rows) {
  ScanOutcome outcome{span, false};
  const std::string sql = "SELECT " + kestrand::LogRowColumns() +
                          " FROM logs WHERE rowid >= ? AND rowid < ?" + conditions.text +
                          (forward ? " ORDER BY rowid ASC" : " ORDER BY rowid DESC") + " LIMIT ?";
  Result<db::Statement> statement = connection.Prepare(sql);
  if (!statement.ok()) return ReadError("prepare", statement.error());

  RowidSpan& left = outcome.unread;
  int64_t window = std::max<int64_t>(limits.first_window, 1);
  // Rows already in `rows` from an earlier read count towards `wanted`.
  while (!left.empty() && rows.size() < wanted) {
    // Backward over [1, 1001) with a window of 256, the first read is [745, 1001); forward it is
    // [1, 257). The windows advance in the direction of the ORDER BY, which keeps the appended
    // rows in order across windows.
    const int64_t width = std::min(window, left.hi - left.lo);
    const int64_t window_lo = forward ? left.lo : left.hi - width;
    const int64_t window_hi = forward ? left.lo + width : left.hi;
    const SearchClock::time_point window_start = limits.now();
    const Status read =
        ReadWindow(*statement, conditions, window_lo, window_hi, wanted - rows.size(), rows);
    if (!read.ok()) return read;
    // The edge passes the whole window even when LIMIT cut the read short. In that case `rows` is
    // full, and the caller must go on from the last row it holds: going on from `unread` could
    // skip rows.
    if (forward) {
      left.lo = window_hi;
    } else {
      left.hi = window_lo;
    }
    const SearchClock::time_point now = limits.now();
    // The budget is tested after a window, so even a spent one allows a first read. A full page or
    // a finished span is not reported as out of time.
    if (!left.empty() && rows.size() < wanted && now - start >= limits.budget) {
      outcome.out_of_time = true;
      break;
    }
    window = NextWindow(width, now - window_start, limits.budget - (now - start), limits);
  }
  return outcome;
}

Result<std::pair<int64_t, bool>> CountRowids(db::Connection& connection,
                                             const SqlConditions& conditions, RowidSpan span,
                                             int64_t cap, const SearchLimits& limits,
                                             SearchClock::time_point start) {
  const std::string sql =
      "SELECT count(*) FROM (SELECT 1 FROM logs WHERE rowid >= ? AND rowid < ?" + conditions.text +
      " LIMIT ?)";
  Result<db::Statement> statement = connection.Prepare(sql);
  if (!statement.ok()) return ReadError("prepare", statement.error());
  int64_t counted = 0;
  int64_t window = std::max<int64_t>(limits.first_window, 1);
  while (!span.empty() && counted < cap) {
    const int64_t width = std::min(window, span.hi - span.lo);
    const SearchClock::time_point window_start = limits.now();
    statement->Reset();
    Status bound = statement->BindInt64(1, span.hi - width);
    if (bound.ok()) bound = statement->BindInt64(2, span.hi);
    if (bound.ok()) bound = BindValues(*statement, 3, conditions.values);
    const int limit_index = 3 + static_cast<int>(conditions.values.size());
    // Only what is missing to the cap is asked for, so the inner select stops early: with a cap of
    // 10001 and 9990 counted, it looks for 11 more.
    if (bound.ok()) bound = statement->BindInt64(limit_index, cap - counted);
    if (!bound.ok()) return ReadError("bind", bound.error());
    Result<db::Step> step = statement->Next();
    if (!step.ok()) return ReadError("count", step.error());
    // count(*) gives a row even when nothing passes, so kDone needs no test here.
    counted += statement->ColumnInt64(0);
    statement->Reset();  // let the writer commit
    span.hi -= width;
    const SearchClock::time_point now = limits.now();
    if (!span.empty() && counted < cap && now - start >= limits.budget) {
      return std::pair<int64_t, bool>(counted, true);
    }
    window = NextWindow(width, now - window_start, limits.budget - (now - start), limits);
  }
  // Reaching the cap reads as stopped short even if no further row exists. A caller that wants N
  // to be exact passes N + 1, as CountMatches does.
  return std::pair<int64_t, bool>(counted, counted >= cap);
}

}  // namespace logs
