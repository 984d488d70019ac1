/*
 * Answers a log search from the index: the matching rows, their number and how they spread over
 * time. New turns the filter's names into ids and picks a drive, the table or index that SQLite
 * walks; the queries then build their SQL around it and fill it through BindCandidates. Without a
 * text the index alone decides what is counted, while a text only yields candidates, each of which
 * is looked up in the log with LIKE. Read fetches its rows from the log in both cases. A name the
 * index does not know makes these answers empty without a query.
 */
#include "kestrand/logs/index_query.h"

#include <algorithm>
#include <array>

#include "kestrand/applog/log_table.h"
#include "kestrand/logindex/index_schema.h"
#include "kestrand/logindex/like_text.h"
#include "kestrand/logs/log_sql.h"

namespace logs {
namespace {

using kestrand::Result;
using kestrand::Status;

// Candidates checked against the log in one read of it: short enough that
// the log's writer waits a few milliseconds at most.
constexpr int64_t kCheckedPerRead = 1024;
// Rows a histogram's read goes through between looks at the clock.
constexpr int64_t kRowsPerClockLook = 4096;

// The kind is passed on with the longer text, so a caller can still tell what sort of failure it
// was.
Status IndexError(const std::string& what, const Status& status) {
  return Status::Error("read log index: " + what + ": " + status.error(), status.kind());
}

// One log row by rowid, with the text condition when there is one; a read
// transaction holds a batch of them.
class LogRowReader {
 public:
  // The second parameter exists only when the filter has a text, and Find binds it by the same
  // rule, through an empty pattern_. The reader keeps a reference to the connection, which must
  // outlive it.
  static Result<LogRowReader> New(db::Connection& log, const LogFilter& filter, bool whole_row) {
    std::string sql = "SELECT " + (whole_row ? kestrand::LogRowColumns() : std::string("rowid")) +
                      " FROM logs WHERE rowid = ?1";
    // The ESCAPE clause lets a pattern hold a literal % or _ from the user's text.
    if (!filter.text.empty()) sql += " AND message LIKE ?2 ESCAPE '\\'";
    Result<db::Statement> statement = log.Prepare(sql);
    if (!statement.ok()) return ReadError("prepare", statement.error());
    return LogRowReader(log, std::move(statement).value(),
                        filter.text.empty() ? "" : ContainsPattern(filter.text));
  }

  // Puts the lookups of a batch into one transaction, so they see the log in one state and do not
  // each start a read of their own.
  Status Begin() { return log_.Exec("BEGIN"); }
  void End() { (void)log_.Exec("COMMIT"); }

  // Whether row `id` is in the log and passes; its columns at the cursor
  // until the next call.
  Result<bool> Find(int64_t id) {
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
    // comes first. A false result covers both a row that is gone from the log and one whose
    // message does not match.
    statement_.Reset();
    Status bound = statement_.BindInt64(1, id);
    if (bound.ok() && !pattern_.empty()) bound = statement_.BindText(2, pattern_);
    if (!bound.ok()) return ReadError("bind", bound.error());
    Result<db::Step> step = statement_.Next();
    if (!step.ok()) return ReadError("row", step.error());
    return *step == db::Step::kRow;
  }
  const db::Statement& row() const { return statement_; }

 private:
  LogRowReader(db::Connection& log, db::Statement statement, std::string pattern)
      : log_(log), statement_(std::move(statement)), pattern_(std::move(pattern)) {}
  db::Connection& log_;
  db::Statement statement_;
  std::string pattern_;
};

// Candidate rowids of the index, each with its stored time when asked for.
using CandidateRows = std::vector<std::pair<int64_t, std::string>>;

// Checks `candidates` against the log in one short read of it, in order,
// calling `each(id, time, found)` until it returns false. True when every
// candidate was seen.
Result<bool> CheckInOneRead(
    LogRowReader& reader, const CandidateRows& candidates,
    const std::function<bool(int64_t id, const std::string& time, bool found)>& each) {
  const Status began = reader.Begin();
  if (!began.ok()) return ReadError("begin", began.error());
  for (const auto& [id, time] : candidates) {
    Result<bool> found = reader.Find(id);
    if (!found.ok()) {
      // Each way out after Begin has to pass through End: a transaction left open would make the
      // next BEGIN on this connection fail.
      reader.End();
      return found.status();
    }
    // The candidate that ends the loop has already been handed to `each`, so a caller that tracks
    // its position there has counted it.
    if (!each(id, time, *found)) {
      reader.End();
      return false;
    }
  }
  reader.End();
  return true;
}

}  // namespace

// The same test that New makes. Where it gives false, New returns an error, so callers ask here
// first and search the log itself.
bool IndexServes(const LogFilter& filter) {
  return filter.text.empty() || logindex::TrigramQuery(filter.text).has_value();
}

Result<IndexQuery> IndexQuery::New(db::Connection& index, const LogFilter& filter, int64_t end) {
  IndexQuery query(index, filter);
  if (!filter.text.empty()) {
    query.trigrams_ = logindex::TrigramQuery(filter.text);
    if (!query.trigrams_) return Status::Error("log index: q \"" + filter.text + "\" is too short");
  }
  // The order matters: ChooseDrive looks at trigrams_ and at the ids, and the counts it runs bind
  // their values from the filter.
  Status status = query.ResolveNames();
  if (status.ok()) status = query.ChooseDrive(end);
  if (!status.ok()) return status;
  return query;
}

// The index's entries refer to hosts, apps and clients by id, so each name in the filter is looked
// up once here. An empty name sets no condition and leaves its id unset.
Status IndexQuery::ResolveNames() {
  using logindex::NameKind;
  Result<db::Statement> select = index_.Prepare("SELECT id FROM names WHERE kind = ? AND name = ?");
  if (!select.ok()) return IndexError("prepare", select.status());
  const std::array<std::tuple<NameKind, const std::string*, std::optional<int64_t>*>, 3> names = {{
      {NameKind::kHost, &filter_.host, &host_},
      {NameKind::kApp, &filter_.app, &app_},
      {NameKind::kClient, &filter_.client, &client_},
  }};
  for (const auto& [kind, name, id] : names) {
    if (name->empty()) continue;
    select->Reset();
    Status bound = select->BindInt64(1, static_cast<int64_t>(kind));
    if (bound.ok()) bound = select->BindText(2, *name);
    if (!bound.ok()) return IndexError("bind", bound);
    Result<db::Step> step = select->Next();
    if (!step.ok()) return IndexError("names", step.status());
    if (*step == db::Step::kRow) {
      *id = select->ColumnInt64(0);
    } else {
      // No entry can carry a name that has no id, so the search matches nothing in the index. This
      // is an answer and not an error.
      unknown_name_ = true;
    }
  }
  return Status();
}

// One binder serves statements that use different sets of parameters: ParameterIndex gives 0 for a
// name the SQL does not hold, and that value is passed over. A condition added to Conditions needs
// its value bound here too, since SQLite takes an unbound parameter as NULL and the comparison
// then matches no row.
Status IndexQuery::BindCandidates(db::Statement& statement, RowidSpan span, int64_t limit) const {
  const auto bind_int = [&statement](const char* name, int64_t value) {
    const int index = statement.ParameterIndex(name);
    return index == 0 ? Status() : statement.BindInt64(index, value);
  };
  const auto bind_text = [&statement](const char* name, const std::string& value) {
    const int index = statement.ParameterIndex(name);
    return index == 0 ? Status() : statement.BindText(index, value);
  };
  Status status = bind_int(":lo", span.lo);
  if (status.ok()) status = bind_int(":hi", span.hi);
  if (status.ok()) status = bind_int(":limit", limit);
  if (status.ok() && trigrams_) status = bind_text(":q", *trigrams_);
  if (status.ok() && filter_.max_level) status = bind_int(":level", *filter_.max_level);
  if (status.ok() && host_) status = bind_int(":host", *host_);
  if (status.ok() && app_) status = bind_int(":app", *app_);
  if (status.ok() && client_) status = bind_int(":client", *client_);
  if (status.ok() && !filter_.since.empty()) status = bind_text(":since", filter_.since);
  if (status.ok() && !filter_.until.empty()) {
    status = bind_text(":until", UntilBound(filter_.until));
  }
  return status;
}

// A text leaves no choice. Otherwise the level and time ranges are measured first, and a range
// with few rows wins. When neither is small, the filter's shape decides: time before names, names
// before a plain walk by rowid. A level that matches many rows stays a mere condition.
Status IndexQuery::ChooseDrive(int64_t end) {
  if (trigrams_) {
    drive_ = Drive::kText;
    return Status();
  }
  // The rows each range drive would read, when few.
  const auto range_rows = [&](const char* from, std::string where) -> Result<int64_t> {
    // The LIMIT sits inside the subquery, so counting stops at kSmallDriveRows and a huge range
    // costs no more than a small one. A result equal to the limit means that many or more. The SQL
    // has no :lo, so only the span's upper end has an effect.
    const std::string sql = std::string("SELECT count(*) FROM (SELECT 1 FROM ") + from +
                            " WHERE e.id < :hi AND " + where + " LIMIT :limit)";
    Result<db::Statement> statement = index_.Prepare(sql);
    if (!statement.ok()) return IndexError("prepare", statement.status());
    const Status bound = BindCandidates(*statement, RowidSpan{0, end}, kSmallDriveRows);
    if (!bound.ok()) return IndexError("bind", bound);
    Result<db::Step> step = statement->Next();
    if (!step.ok()) return IndexError("count", step.status());
    return statement->ColumnInt64(0);
  };
  int64_t fewest = kSmallDriveRows;
  if (filter_.max_level) {
    Result<int64_t> rows = range_rows("entries AS e INDEXED BY entries_level", "e.level <= :level");
    if (!rows.ok()) return rows.status();
    // fewest starts at the limit, so a range that reaches it is not taken. With 40 rows by level
    // and 12 by time, the level is chosen here and the time then replaces it; on a tie the level
    // stays.
    if (*rows < fewest) {
      fewest = *rows;
      drive_ = Drive::kLevel;
    }
  }
  const bool timed = !filter_.since.empty() || !filter_.until.empty();
  if (timed) {
    // The constant gives the conditions that follow, each of which starts with AND, something to
    // join to.
    std::string where = "1";
    if (!filter_.since.empty()) where += " AND e.ts >= :since";
    if (!filter_.until.empty()) where += " AND e.ts < :until";
    Result<int64_t> rows = range_rows("entries AS e INDEXED BY entries_ts", where);
    if (!rows.ok()) return rows.status();
    if (*rows < fewest) {
      fewest = *rows;
      drive_ = Drive::kTime;
    }
  }
  small_drive_ = fewest < kSmallDriveRows;
  if (small_drive_) return Status();
  if (timed) {
    drive_ = Drive::kTime;
  } else if (host_ || app_ || client_) {
    drive_ = Drive::kName;
  } else {
    drive_ = Drive::kRowid;
  }
  return Status();
}

// Each piece starts with AND, so the caller's WHERE must already hold a term. The text is left
// out, as it is part of the kText drive. Names the drive does not walk by are still tested here.
std::string IndexQuery::Conditions(bool with_time) const {
  std::string sql;
  if (filter_.max_level) sql += " AND e.level <= :level";
  if (host_) sql += " AND e.host = :host";
  if (app_) sql += " AND e.app = :app";
  if (client_) sql += " AND e.client = :client";
  if (with_time && !filter_.since.empty()) sql += " AND e.ts >= :since";
  if (with_time && !filter_.until.empty()) sql += " AND e.ts < :until";
  return sql;
}

Result<std::optional<std::pair<std::string, std::string>>> IndexQuery::TimeEnds(
    RowidSpan span, std::string_view earliest) {
  using Ends = std::optional<std::pair<std::string, std::string>>;
  if (trigrams_) return Status::Error("log index: the time ends of a text are read row by row");
  if (unknown_name_ || span.empty()) return Ends();
  std::string ends[2];
  // Each pass walks the time index from one end and stops at the first entry that meets the
  // conditions, which gives the earliest time and then the latest. If either pass finds none,
  // there are no ends to report.
  for (int i = 0; i < 2; ++i) {
    Result<db::Statement> statement = index_.Prepare(
        "SELECT e.ts FROM entries AS e INDEXED BY entries_ts WHERE e.ts >= :earliest AND e.id >= "
        ":lo AND e.id < :hi" +
        Conditions() + (i == 0 ? " ORDER BY e.ts ASC" : " ORDER BY e.ts DESC") + " LIMIT :limit");
    if (!statement.ok()) return IndexError("prepare", statement.status());
    Status bound = BindCandidates(*statement, span, 1);
    if (bound.ok()) bound = statement->BindText(statement->ParameterIndex(":earliest"), earliest);
    if (!bound.ok()) return IndexError("bind", bound);
    Result<db::Step> step = statement->Next();
    if (!step.ok()) return IndexError("times", step.status());
    if (*step == db::Step::kDone) return Ends();
    ends[i] = std::string(statement->ColumnText(0));
  }
  return Ends(std::pair(std::move(ends[0]), std::move(ends[1])));
}

// The bucket takes in `from` and leaves out `to`, so neighbouring buckets do not share a row: one
// stamped exactly 10:06:00 counts in the bucket that starts there, not in the one that ends there.
Result<int64_t> IndexQuery::CountTimes(RowidSpan span, const std::string& from,
                                       const std::string& to) {
  if (trigrams_) return Status::Error("log index: the times of a text are counted row by row");
  if (unknown_name_ || span.empty()) return int64_t{0};
  // The bucket's own ends bound the time (the caller keeps them within the
  // filter's): one range of the time index, the only one SQLite then reads.
  Result<db::Statement> statement = index_.Prepare(
      "SELECT count(*) FROM entries AS e INDEXED BY entries_ts WHERE e.ts >= :from AND e.ts < "
      ":to AND e.id >= :lo AND e.id < :hi" +
      Conditions(/*with_time=*/false));
  if (!statement.ok()) return IndexError("prepare", statement.status());
  // This SQL has no :limit, so the 0 is never bound.
  Status bound = BindCandidates(*statement, span, 0);
  if (bound.ok()) bound = statement->BindText(statement->ParameterIndex(":from"), from);
  if (bound.ok()) bound = statement->BindText(statement->ParameterIndex(":to"), to);
  if (!bound.ok()) return IndexError("bind", bound);
  Result<db::Step> step = statement->Next();
  if (!step.ok()) return IndexError("count times", step.status());
  return statement->ColumnInt64(0);
}

// Reads the stored counts per minute; the filter plays no part in them. Both ends are included.
// Give both or neither: with `first` set and `last` empty, no minute is <= '' and the result is
// empty.
Result<std::vector<std::pair<std::string, int64_t>>> IndexQuery::MinuteRows(
    const std::string& first, const std::string& last) {
  const bool bounded = !first.empty() || !last.empty();
  Result<db::Statement> statement = index_.Prepare(
      bounded ? "SELECT minute, rows FROM minutes WHERE minute >= ? AND minute <= ? ORDER BY minute"
              : "SELECT minute, rows FROM minutes ORDER BY minute");
  if (!statement.ok()) return IndexError("prepare", statement.status());
  if (bounded) {
    Status bound = statement->BindText(1, first);
    if (bound.ok()) bound = statement->BindText(2, last);
    if (!bound.ok()) return IndexError("bind", bound);
  }
  std::vector<std::pair<std::string, int64_t>> minutes;
  for (;;) {
    Result<db::Step> step = statement->Next();
    if (!step.ok()) return IndexError("minutes", step.status());
    if (*step == db::Step::kDone) break;
    minutes.emplace_back(std::string(statement->ColumnText(0)), statement->ColumnInt64(1));
  }
  return minutes;
}

// INDEXED BY holds SQLite to the chosen index, and preparing fails if it cannot be used. The span
// comes before Conditions, which needs a term to its left. For a descending walk by level the tail
// reads "e.id >= :lo AND e.id < :hi AND e.level <= :level ORDER BY e.id DESC LIMIT :limit".
std::string IndexQuery::CandidateSql(const std::string& columns, bool ordered, bool forward) const {
  std::string id = "e.id";
  std::string sql = "SELECT " + columns + " FROM ";
  switch (drive_) {
    case Drive::kText:
      // The span and the order are put on the text table's own rowid, so they narrow the match
      // itself. CROSS JOIN keeps SQLite from swapping the two tables, and each match then finds
      // its entry by id.
      id = "texts.rowid";
      sql += "texts CROSS JOIN entries AS e ON e.id = texts.rowid WHERE texts MATCH :q AND ";
      break;
    case Drive::kLevel:
      sql += "entries AS e INDEXED BY entries_level WHERE ";
      break;
    case Drive::kTime:
      sql += "entries AS e INDEXED BY entries_ts WHERE ";
      break;
    case Drive::kName:
      // With more than one name set, the first of host, app and client gives the index to walk,
      // and the others are tested on each entry.
      sql += host_  ? "entries AS e INDEXED BY entries_host WHERE "
             : app_ ? "entries AS e INDEXED BY entries_app WHERE "
                    : "entries AS e INDEXED BY entries_client WHERE ";
      break;
    case Drive::kRowid:
      // NOT INDEXED rules out the secondary indexes but still allows the walk by rowid.
      sql += "entries AS e NOT INDEXED WHERE ";
      break;
  }
  sql += id + " >= :lo AND " + id + " < :hi" + Conditions();
  if (ordered) sql += " ORDER BY " + id + (forward ? " ASC" : " DESC");
  return sql + " LIMIT :limit";
}

Result<std::vector<std::pair<int64_t, std::string>>> IndexQuery::Candidates(RowidSpan span,
                                                                            bool forward,
                                                                            int64_t limit,
                                                                            bool with_time) {
  using Found = std::vector<std::pair<int64_t, std::string>>;
  Result<db::Statement> statement =
      index_.Prepare(CandidateSql(with_time ? "e.id, e.ts" : "e.id", true, forward));
  if (!statement.ok()) return IndexError("prepare", statement.status());
  const Status bound = BindCandidates(*statement, span, limit);
  if (!bound.ok()) return IndexError("bind", bound);
  Found found;
  for (;;) {
    Result<db::Step> step = statement->Next();
    if (!step.ok()) return IndexError("candidates", step.status());
    if (*step == db::Step::kDone) break;
    found.emplace_back(statement->ColumnInt64(0),
                       with_time ? std::string(statement->ColumnText(1)) : std::string());
  }
  return found;
}

// Adds to `rows` until it holds `wanted`, counting what was there on entry, and returns the part
// of the span not yet looked at. Going backward over [100, 200) with candidates 190 and 150, the
// unread part becomes [100, 190) and then [100, 150), whether or not the rows are still found in
// the log.
Result<ScanOutcome> IndexQuery::Read(db::Connection& log, RowidSpan span, bool forward,
                                     size_t wanted, const SearchLimits& limits,
                                     SearchClock::time_point start, std::vector<LogRow>& rows) {
  ScanOutcome outcome{span, false};
  RowidSpan& left = outcome.unread;
  if (unknown_name_) {
    // An emptied span tells the caller that nothing is left to read here, which differs from
    // running out of time.
    left.lo = left.hi;
    return outcome;
  }
  Result<LogRowReader> reader = LogRowReader::New(log, filter_, /*whole_row=*/true);
  if (!reader.ok()) return reader.status();
  while (!left.empty() && rows.size() < wanted) {
    const auto still_wanted = static_cast<int64_t>(wanted - rows.size());
    // Text candidates may fail the check: ask for more than are wanted.
    const int64_t chunk = trigrams_ ? std::max<int64_t>(256, 2 * still_wanted) : still_wanted;
    Result<CandidateRows> candidates = Candidates(left, forward, chunk, false);
    if (!candidates.ok()) return candidates.status();
    const Result<bool> checked =
        CheckInOneRead(*reader, *candidates, [&](int64_t id, const std::string&, bool found) {
          // The row is read before the next Find moves the statement on.
          if (found) rows.push_back(kestrand::ReadLogRow(reader->row()));
          if (forward) {
            left.lo = id + 1;
          } else {
            left.hi = id;
          }
          return rows.size() < wanted;
        });
    if (!checked.ok()) return checked.status();
    // Fewer candidates than asked for means the span is used up. When the rows are full, the
    // unread part has to stay where the last candidate left it, so the caller can go on from
    // there.
    if (static_cast<int64_t>(candidates->size()) < chunk && rows.size() < wanted) {
      left.lo = left.hi;  // the span holds no more candidates
      break;
    }
    // The clock is looked at between chunks, so each call gets through at least one, and a search
    // continued from the unread part moves forward even on a tiny budget.
    if (!left.empty() && rows.size() < wanted && OutOfBudget(limits, start)) {
      outcome.out_of_time = true;
      break;
    }
  }
  return outcome;
}

Result<RowCount> IndexQuery::Count(db::Connection& log, RowidSpan span, int64_t cap,
                                   const SearchLimits& limits, SearchClock::time_point start) {
  RowCount count;
  if (unknown_name_ || span.empty()) return count;
  if (!trigrams_) {
    Result<db::Statement> statement =
        index_.Prepare("SELECT count(*) FROM (" + CandidateSql("1", false, false) + ")");
    if (!statement.ok()) return IndexError("prepare", statement.status());
    const Status bound = BindCandidates(*statement, span, cap);
    if (!bound.ok()) return IndexError("bind", bound);
    Result<db::Step> step = statement->Next();
    if (!step.ok()) return IndexError("count", step.status());
    count.rows = statement->ColumnInt64(0);
    // The inner LIMIT stops at the cap, so reaching it cannot tell an exact hit from more: with a
    // cap of 1000, exactly 1000 matches are also reported as "at least".
    count.at_least = count.rows >= cap;
    return count;
  }
  // A text's candidates are checked one by one, as the histogram's are.
  Result<bool> seen_all =
      ForEachTime(log, span, limits, start, [&](std::string_view) { return ++count.rows < cap; });
  if (!seen_all.ok()) return seen_all.status();
  // ForEachTime gives true when the callback stops it, so reaching the cap has to be tested apart
  // from running out of time.
  count.at_least = !*seen_all || count.rows >= cap;
  return count;
}

// False means only that time ran out; a callback that stops the walk gives true. The times come in
// no promised order, and the view passed to `each` is good only during the call.
Result<bool> IndexQuery::ForEachTime(db::Connection& log, RowidSpan span,
                                     const SearchLimits& limits, SearchClock::time_point start,
                                     const std::function<bool(std::string_view)>& each) {
  if (unknown_name_ || span.empty()) return true;
  if (!trigrams_) {
    // Every candidate passes: one read of the index, no look at the log.
    Result<db::Statement> statement = index_.Prepare(CandidateSql("e.ts", false, false));
    if (!statement.ok()) return IndexError("prepare", statement.status());
    // SQLite takes a negative LIMIT as none.
    const Status bound = BindCandidates(*statement, span, -1);
    if (!bound.ok()) return IndexError("bind", bound);
    for (int64_t seen = 1;; ++seen) {
      Result<db::Step> step = statement->Next();
      if (!step.ok()) return IndexError("times", step.status());
      if (*step == db::Step::kDone) return true;
      if (!each(statement->ColumnText(0))) return true;
      // seen starts at 1, so the first look at the clock comes after 4096 rows and not on the
      // first one.
      if (seen % kRowsPerClockLook == 0 && OutOfBudget(limits, start)) return false;
    }
  }
  Result<LogRowReader> reader = LogRowReader::New(log, filter_, /*whole_row=*/false);
  if (!reader.ok()) return reader.status();
  RowidSpan left = span;
  while (!left.empty()) {
    Result<CandidateRows> candidates = Candidates(left, false, kCheckedPerRead, true);
    if (!candidates.ok()) return candidates.status();
    const Result<bool> checked =
        CheckInOneRead(*reader, *candidates, [&](int64_t id, const std::string& time, bool found) {
          left.hi = id;
          // A candidate that fails the check is passed over without a call to `each`, and must
          // give true or it would end the whole walk.
          return !found || each(time);
        });
    if (!checked.ok()) return checked.status();
    const bool more = *checked;
    // Either `each` asked to stop or the last chunk was short, which means that no candidates
    // remain below it.
    if (!more || static_cast<int64_t>(candidates->size()) < kCheckedPerRead) return true;
    if (OutOfBudget(limits, start)) return false;
  }
  return true;
}

}  // namespace logs
