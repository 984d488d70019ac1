// The viewer's filter as a query of the search index (kestrand/logindex/):
// which of the index's orders drives the read, its SQL, and the reads the
// search, the count and the histogram make through it.
//
// Every condition but `q` is exact in the index: the level, the host, app
// and client (by their names' ids) and the stored time as text. `q` is
// found through the message trigrams, which give a superset (the trigrams
// may lie apart in a message), so every candidate is checked with LIKE on
// the log row itself: the answer is exactly what the scan would give.
//
// The drive, the order the index is read in:
//   text    the trigrams of `q`, in rowid order
//   level   `level <= N`, when that range holds few rows; then sorted
//   time    `since`/`until`, when that range holds few rows, or else always
//           with a time filter: a sender's clock may be anywhere, so no
//           rowid order finds a stretch of time; then sorted
//   name    host, app or client, in rowid order
//   rowid   no filter but the level: the entries in rowid order
//
// Threads: one request's; it blocks on the databases (handler threads).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/logs/log_filter.h"
#include "kestrand/logs/log_row.h"
#include "kestrand/logs/log_scan.h"
#include "kestrand/logs/log_search.h"

namespace logs {

// Rows a "few rows" drive may hold: past this a range is read in rowid
// order instead.
inline constexpr int64_t kSmallDriveRows = 20000;

enum class Drive { kText, kLevel, kTime, kName, kRowid };

// True when the index can serve `filter`: a `q` it can find (three
// characters or more) or none.
bool IndexServes(const LogFilter& filter);

// A count that may have stopped short.
struct RowCount {
  int64_t rows = 0;
  bool at_least = false;  // the count stopped at its cap or its budget
};

class IndexQuery {
 public:
  // The query of `filter` (IndexServes must hold) on `index`; the name
  // lookups and the drive's choice read the index, over rowids below
  // `end`.
  static kestrand::Result<IndexQuery> New(db::Connection& index, const LogFilter& filter,
                                          int64_t end);

  // Reads `span` newest first (or oldest first when `forward`), appending
  // the log rows that pass the filter to `rows` until it holds `wanted`,
  // as ScanRowids does, budget included.
  kestrand::Result<ScanOutcome> Read(db::Connection& log, RowidSpan span, bool forward,
                                     size_t wanted, const SearchLimits& limits,
                                     SearchClock::time_point start, std::vector<LogRow>& rows);

  // The rows of `span` that pass, counted up to `cap`.
  kestrand::Result<RowCount> Count(db::Connection& log, RowidSpan span, int64_t cap,
                                   const SearchLimits& limits, SearchClock::time_point start);

  // Calls `each` with the stored time of every row of `span` that passes,
  // in no order, until it returns false or the budget ends; true when
  // every row was seen.
  kestrand::Result<bool> ForEachTime(db::Connection& log, RowidSpan span,
                                     const SearchLimits& limits, SearchClock::time_point start,
                                     const std::function<bool(std::string_view)>& each);

  // Without a text: the earliest and latest stored times at or after
  // `earliest` of the rows of `span` that pass, through the time index;
  // nothing when no row does.
  kestrand::Result<std::optional<std::pair<std::string, std::string>>> TimeEnds(
      RowidSpan span, std::string_view earliest);
  // Without a text: the rows of `span` that pass with a stored time in
  // [from, to), through the time index.
  kestrand::Result<int64_t> CountTimes(RowidSpan span, const std::string& from,
                                       const std::string& to);

  Drive drive() const { return drive_; }

 private:
  IndexQuery(db::Connection& index, const LogFilter& filter) : index_(index), filter_(filter) {}
  kestrand::Status ResolveNames();
  kestrand::Status ChooseDrive(int64_t end);
  // " AND e.level <= :level ...": every condition but the text's.
  std::string Conditions() const;
  // The SQL that selects `columns` of the candidates in [?lo, ?hi), in the
  // drive's order (or none), at most ?limit.
  std::string CandidateSql(const std::string& columns, bool ordered, bool forward) const;
  kestrand::Status BindCandidates(db::Statement& statement, RowidSpan span, int64_t limit) const;
  kestrand::Result<std::vector<std::pair<int64_t, std::string>>> Candidates(RowidSpan span,
                                                                            bool forward,
                                                                            int64_t limit,
                                                                            bool with_time);

  db::Connection& index_;
  const LogFilter& filter_;
  std::optional<std::string> trigrams_;
  // Name ids; a name the index has never seen matches no indexed row.
  std::optional<int64_t> host_, app_, client_;
  bool unknown_name_ = false;
  Drive drive_ = Drive::kRowid;
};

}  // namespace logs
