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
// valid and well-formed UTF-8.
#include <rapidjson/encodings.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>

#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_input.h"
#include "kestrand/applog/log_store.h"
#include "kestrand/applog/log_table.h"
#include "kestrand/db/database.h"
#include "kestrand/logs/log_filter.h"
#include "kestrand/logs/log_json.h"
#include "kestrand/logs/log_matcher.h"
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

  const logs::LogRow stored = Store(row);
  FUZZ_CHECK(logs::Matches(*filter, stored) == SqlSelects(*filter), "query %s, timestamp %s",
             query.c_str(), stored.timestamp.c_str());
  return 0;
}
