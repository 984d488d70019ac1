// The log viewer's query: the parameters read from a URL query, the page's
// links built back from them, and the in-memory filter of the follow stream
// against the SQL conditions of the search, on one row in SQLite.
//
// Input: pieces: the URL query, then a row's timestamp, host, app, client
// and message, then a byte for its level (as a signed number).
//
// Properties: nothing crashes; a parsed filter's link query parses back to
// the same filter without its before and after; time bounds have one of
// the accepted lengths; the row as stored and read back passes Matches
// exactly when SQLite selects it with FilterConditions and the same rowid
// bounds; the row's JSON is
// valid and well-formed UTF-8; SearchLogs with the filter, on a small log
// file made once per process, answers the page that Matches picks from
// every row in its rowid bounds (newest first; reading forward from
// `after` alone, the rows just after it).
#include <rapidjson/encodings.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "kestrand/applog/log_store.h"
#include "kestrand/applog/log_table.h"
#include "kestrand/db/database.h"
#include "kestrand/logs/log_filter.h"
#include "kestrand/logs/log_json.h"
#include "kestrand/logs/log_matcher.h"
#include "kestrand/logs/log_search.h"
#include "kestrand/logs/log_sql.h"

namespace {

constexpr int64_t kRowId = 7;

// One connection to a database in memory, with the `logs` table.
db::Connection& Table() {
  static std::unique_ptr<db::Database> database = [] {
    auto made = std::move(db::Database::Open(":memory:")).value();
    return made;
  }();
  static db::Connection connection = [] {
    db::Connection c = std::move(database->Acquire()).value();
    FUZZ_CHECK(c.Exec(kestrand::LogTableSchemaSql()).ok(), "schema");
    return c;
  }();
  return connection;
}

// Stores `row` as the only row of the table and returns it as read back:
// the column's numeric affinity turns a timestamp such as " 05" into 5.
logs::LogRow Store(const logs::LogRow& row) {
  db::Connection& table = Table();
  FUZZ_CHECK(table.Exec("DELETE FROM logs").ok(), "delete");
  db::Statement insert = std::move(table.Prepare(
                                       "INSERT INTO logs (rowid, timestamp, host, app, client, "
                                       "level, logger, function, file, line, message) VALUES "
                                       "(?, ?, ?, ?, ?, ?, '', '', '', 0, ?)"))
                             .value();
  FUZZ_CHECK(insert.BindInt64(1, row.id).ok() && insert.BindText(2, row.timestamp).ok() &&
                 insert.BindText(3, row.host).ok() && insert.BindText(4, row.app).ok() &&
                 insert.BindText(5, row.client).ok() && insert.BindInt64(6, row.level).ok() &&
                 insert.BindText(7, row.message).ok(),
             "bind the row");
  FUZZ_CHECK(insert.Run().ok(), "insert");
  db::Statement read =
      std::move(table.Prepare("SELECT " + kestrand::LogRowColumns() + " FROM logs")).value();
  kestrand::Result<db::Step> step = read.Next();
  FUZZ_CHECK(step.ok() && *step == db::Step::kRow, "read the row back");
  return kestrand::ReadLogRow(read);
}

// True when SQLite selects the stored row with the filter's conditions.
bool SqlSelects(const logs::LogFilter& filter) {
  db::Connection& table = Table();
  const logs::SqlConditions conditions = logs::FilterConditions(filter);
  db::Statement select = std::move(table.Prepare("SELECT count(*) FROM logs WHERE rowid < ? AND "
                                                 "rowid > ?" +
                                                 conditions.text))
                             .value();
  FUZZ_CHECK(select.BindInt64(1, filter.before.value_or(INT64_MAX)).ok(), "bind before");
  FUZZ_CHECK(select.BindInt64(2, filter.after.value_or(INT64_MIN)).ok(), "bind after");
  FUZZ_CHECK(logs::BindValues(select, 3, conditions.values).ok(), "bind the filter");
  kestrand::Result<db::Step> step = select.Next();
  FUZZ_CHECK(step.ok(), "select: %s", step.error().c_str());
  return select.ColumnInt64(0) == 1;
}

// The text as the row holds it once stored: SQLite keeps the bytes.
logs::LogRow Row(fuzzing::Pieces& pieces) {
  logs::LogRow row;
  row.id = kRowId;
  row.timestamp = pieces.Next();
  row.host = pieces.Next();
  row.app = pieces.Next();
  row.client = pieces.Next();
  row.message = pieces.Next();
  row.level = static_cast<int8_t>(pieces.Byte());
  return row;
}

// The rows of the searched log: few, so that a page (kSearchPageRows)
// sometimes holds them all and sometimes not; hosts, apps, levels, times and
// messages a fuzzed filter can pick out.
constexpr int kSearchedRows = 12;
constexpr size_t kSearchPageRows = 5;

kestrand::StoredLogRow SearchedRow(int n) {
  kestrand::StoredLogRow row;
  row.timestamp = "2026-12-17 10:0" + std::to_string(n % 10) + ":00.000";
  row.host = n % 2 == 0 ? "field-pc" : "audio-pc";
  row.app = n % 3 == 0 ? "scoring" : "audio";
  row.client = "c" + std::to_string(n % 4);
  row.level = n % 8;
  row.message = n % 5 == 0 ? "motor fault" : "match started";
  return row;
}

// The log file SearchLogs reads, in a folder of its own that goes with the
// process. A file, not ":memory:": every pooled connection to an in-memory
// database would see an empty one of its own.
class SearchedLog {
 public:
  SearchedLog() {
    char folder[] = "/tmp/log_filter_fuzz.XXXXXX";
    FUZZ_CHECK(mkdtemp(folder) != nullptr, "mkdtemp");
    folder_ = folder;
    path_ = folder_ + "/app.log";
    database_ = std::move(db::Database::Open(path_)).value();
    FUZZ_CHECK(kestrand::CreateLogSchema(*database_).ok(), "schema");
    db::Connection connection = std::move(database_->Acquire()).value();
    db::Statement insert = std::move(connection.Prepare(kestrand::InsertLogRowSql())).value();
    for (int n = 0; n < kSearchedRows; ++n) {
      insert.Reset();
      FUZZ_CHECK(kestrand::BindLogRow(insert, SearchedRow(n)).ok(), "bind row %d", n);
      FUZZ_CHECK(insert.Run().ok(), "insert row %d", n);
    }
    // As stored and read back, with their rowids.
    db::Statement read =
        std::move(connection.Prepare("SELECT " + kestrand::LogRowColumns() + " FROM logs")).value();
    for (;;) {
      kestrand::Result<db::Step> step = read.Next();
      FUZZ_CHECK(step.ok(), "read rows back");
      if (*step == db::Step::kDone) break;
      rows_.push_back(kestrand::ReadLogRow(read));
    }
  }
  ~SearchedLog() {
    database_.reset();
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }

  db::Database& database() { return *database_; }
  const std::vector<logs::LogRow>& rows() const { return rows_; }

 private:
  std::string folder_;
  std::string path_;
  std::unique_ptr<db::Database> database_;
  std::vector<logs::LogRow> rows_;  // in rowid order
};

SearchedLog& Searched() {
  static SearchedLog log;
  return log;
}

// The page SearchLogs should answer: the rows Matches picks within the
// filter's rowid bounds, newest first; reading forward from `after` alone,
// the page of the oldest of them.
std::vector<int64_t> ExpectedPage(const logs::LogFilter& filter,
                                  const std::vector<logs::LogRow>& rows) {
  std::vector<int64_t> picked;
  for (const logs::LogRow& row : rows) {
    if (filter.before && row.id >= *filter.before) continue;
    if (filter.after && row.id <= *filter.after) continue;
    if (logs::Matches(filter, row)) picked.push_back(row.id);
  }
  const bool forward = filter.after.has_value() && !filter.before.has_value();
  if (picked.size() > kSearchPageRows) {
    if (forward) {
      picked.resize(kSearchPageRows);
    } else {
      picked.erase(picked.begin(), picked.end() - kSearchPageRows);
    }
  }
  std::reverse(picked.begin(), picked.end());
  return picked;
}

void CheckSearch(const logs::LogFilter& filter, const std::string& query) {
  SearchedLog& log = Searched();
  logs::SearchLimits limits;
  limits.rows = kSearchPageRows;
  const kestrand::Result<logs::SearchResult> result =
      logs::SearchLogs(log.database(), filter, limits);
  FUZZ_CHECK(result.ok(), "search %s: %s", query.c_str(), result.error().c_str());
  // A handful of rows is read well within the budget, however slowly.
  FUZZ_CHECK(result->complete, "search %s stopped short", query.c_str());
  std::vector<int64_t> found;
  for (const logs::LogRow& row : result->rows) found.push_back(row.id);
  FUZZ_CHECK(found == ExpectedPage(filter, log.rows()), "search %s: %zu rows", query.c_str(),
             found.size());
}

bool AcceptedTimeLength(size_t length) {
  for (size_t accepted : {0, 4, 7, 10, 13, 16, 19, 23}) {
    if (length == accepted) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Pieces pieces(data, size);
  const std::string query(pieces.Next());
  const logs::LogRow row = Row(pieces);

  const std::string json = logs::RowsJson({&row, 1});
  rapidjson::Reader reader;
  rapidjson::StringStream stream(json.c_str());
  rapidjson::BaseReaderHandler<> ignore;
  FUZZ_CHECK(!reader.Parse<rapidjson::kParseValidateEncodingFlag>(stream, ignore).IsError(),
             "row JSON %s", json.c_str());

  const kestrand::Result<logs::LogFilter> filter =
      logs::ParseLogFilter(web::ParseURLEncoded(query));
  if (!filter.ok()) return 0;
  FUZZ_CHECK(AcceptedTimeLength(filter->since.size()), "since %s", filter->since.c_str());
  FUZZ_CHECK(AcceptedTimeLength(filter->until.size()), "until %s", filter->until.c_str());

  logs::LogFilter unbounded = *filter;
  unbounded.before.reset();
  unbounded.after.reset();
  const kestrand::Result<logs::LogFilter> again =
      logs::ParseLogFilter(web::ParseURLEncoded(logs::FilterQuery(*filter)));
  FUZZ_CHECK(again.ok() && *again == unbounded, "link query %s",
             logs::FilterQuery(*filter).c_str());

  CheckSearch(*filter, query);

  const logs::LogRow stored = Store(row);
  FUZZ_CHECK(logs::Matches(*filter, stored) == SqlSelects(*filter), "query %s, timestamp %s",
             query.c_str(), stored.timestamp.c_str());
  return 0;
}
