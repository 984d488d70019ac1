#include "kestrand/logs/log_search.h"

#include <algorithm>

#include "kestrand/logs/index_query.h"
#include "kestrand/logs/log_scan.h"
#include "kestrand/logs/log_sql.h"

namespace logs {
namespace {

using kestrand::Result;
using kestrand::Status;

// The search over [floor, top): the rows above `covered` from the table,
// the rest through `query` when there is one (then `covered` is its end).
// Backward, the newer rows come first, so the table's part is read first;
// forward, the index's.
Result<ScanOutcome> ReadSpan(db::Connection& log, IndexQuery* query, int64_t covered,
                             const LogFilter& filter, RowidSpan whole, bool forward,
                             const SearchLimits& limits, SearchClock::time_point start,
                             std::vector<LogRow>& rows) {
  const SqlConditions conditions = FilterConditions(filter);
  if (query == nullptr) {
    return ScanRowids(log, conditions, whole, forward, limits.rows, limits, start, rows);
  }
  const RowidSpan indexed{whole.lo, std::min(whole.hi, covered + 1)};
  const RowidSpan lag{std::max(whole.lo, covered + 1), whole.hi};
  const auto scan_lag = [&]() {
    return ScanRowids(log, conditions, lag, forward, limits.rows, limits, start, rows);
  };
  const auto read_index = [&]() {
    return query->Read(log, indexed, forward, limits.rows, limits, start, rows);
  };
  Result<ScanOutcome> first = forward ? read_index() : scan_lag();
  if (!first.ok()) return first;
  if (first->out_of_time || rows.size() >= limits.rows) {
    // What is left is the rest of this part and all of the other.
    first->unread =
        forward ? RowidSpan{first->unread.lo, whole.hi} : RowidSpan{whole.lo, first->unread.hi};
    return first;
  }
  return forward ? scan_lag() : read_index();
}

// The rows of the whole log that pass, up to kMatchedCap and then "at
// least".
Result<std::pair<int64_t, bool>> CountMatches(db::Connection& log, IndexQuery* query,
                                              int64_t covered, const LogFilter& filter,
                                              RowidSpan whole, const SearchLimits& limits,
                                              SearchClock::time_point start) {
  constexpr int64_t kCap = kMatchedCap + 1;
  int64_t counted = 0;
  bool short_of_all = false;
  RowidSpan scanned = whole;
  if (query != nullptr) {
    Result<RowCount> indexed = query->Count(
        log, RowidSpan{whole.lo, std::min(whole.hi, covered + 1)}, kCap, limits, start);
    if (!indexed.ok()) return indexed.status();
    counted = indexed->rows;
    short_of_all = indexed->at_least;
    scanned.lo = std::max(whole.lo, covered + 1);
  }
  if (counted < kCap && !scanned.empty()) {
    Result<std::pair<int64_t, bool>> lag =
        CountRowids(log, FilterConditions(filter), scanned, kCap - counted, limits, start);
    if (!lag.ok()) return lag.status();
    counted += lag->first;
    short_of_all = short_of_all || lag->second;
  }
  if (counted > kMatchedCap) return std::pair<int64_t, bool>(kMatchedCap, true);
  return std::pair<int64_t, bool>(counted, short_of_all);
}

Result<SearchResult> Search(db::Database& database, const LogFilter& filter,
                            const SearchLimits& limits, const logindex::IndexView& view,
                            bool& index_failed) {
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

  // The index, when it holds rows and can serve this filter.
  std::optional<db::Connection> index_connection;
  std::optional<IndexQuery> query;
  const int64_t covered = std::min(view.covered_to, *newest);
  if (view.database != nullptr && covered >= *oldest && IndexServes(filter)) {
    Result<db::Connection> acquired = view.database->Acquire();
    if (!acquired.ok()) {
      index_failed = true;
      return acquired.status();
    }
    index_connection = std::move(acquired).value();
    Result<IndexQuery> made = IndexQuery::New(*index_connection, filter, covered + 1);
    if (!made.ok()) {
      index_failed = !made.status().busy();
      return made.status();
    }
    query.emplace(std::move(made).value());
  }
  IndexQuery* const index = query ? &*query : nullptr;

  // The rowids in play: [floor, top). Nothing lies above the newest row;
  // this also keeps `after + 1` from overflowing at the largest row id.
  const bool past_newest = filter.after && *filter.after >= *newest;
  int64_t floor = *oldest;
  if (filter.after && !past_newest) floor = std::max(floor, *filter.after + 1);
  int64_t top = *newest + 1;
  if (filter.before) top = std::min(top, *filter.before);
  if (past_newest) top = floor;

  Result<ScanOutcome> scan = ReadSpan(*connection, index, covered, filter, RowidSpan{floor, top},
                                      result.forward, limits, start, result.rows);
  if (!scan.ok()) {
    index_failed = index != nullptr && !scan.status().busy();
    return scan.status();
  }
  result.complete = !scan->out_of_time;
  const int64_t lo = scan->unread.lo;
  const int64_t hi = scan->unread.hi;

  // The count comes after the rows, in what is left of the budget.
  const RowidSpan whole{*oldest, *newest + 1};
  Result<std::pair<int64_t, bool>> matched =
      CountMatches(*connection, index, covered, filter, whole, limits, start);
  if (!matched.ok()) {
    index_failed = index != nullptr && !matched.status().busy();
    return matched.status();
  }
  // The rows shown pass the whole filter too: a count cut short by the
  // budget is at least as many.
  result.matched = std::max<int64_t>(matched->first, static_cast<int64_t>(result.rows.size()));
  result.matched_at_least = matched->second;

  if (past_newest) return result;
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

}  // namespace

Result<SearchResult> SearchLogs(db::Database& database, const LogFilter& filter,
                                const SearchLimits& limits, logindex::LogIndex* index) {
  const logindex::IndexView view = index != nullptr ? index->View() : logindex::IndexView{};
  bool index_failed = false;
  Result<SearchResult> result = Search(database, filter, limits, view, index_failed);
  if (result.ok() || !index_failed) return result;
  index->ReportReadFailure(result.error());
  return Search(database, filter, limits, logindex::IndexView{}, index_failed);
}

}  // namespace logs
