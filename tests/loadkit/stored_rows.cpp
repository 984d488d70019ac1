/*
 * Reads back what a server stored in its SQLite files. Each function opens its own Reader for one
 * query and passes a callback to Each, which steps through the result; Text and Blob copy column
 * values out before the next step invalidates them. Errors from opening wait in the Reader until
 * Each returns them, so callers have one place to check.
 */
#include "tests/loadkit/stored_rows.h"

#include <sqlite3.h>

namespace loadkit {
namespace {

using kestrand::Status;

// How long a query waits for a lock held by another connection before it fails as busy.
constexpr int kBusyTimeoutMs = 10000;

// A read-write connection (a hot journal needs writing to roll back).
class Reader {
 public:
  explicit Reader(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      // SQLite normally hands out a handle even when opening fails, so the message can be read
      // from it and the destructor still closes it.
      error_ = "open " + path + ": " + sqlite3_errmsg(db_);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  }
  ~Reader() { sqlite3_close(db_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Runs `sql`, calling `row` with each result row; the first error.
  Status Each(const std::string& sql, const std::function<void(sqlite3_stmt*)>& row) {
    if (!error_.empty()) return Status::Error(error_);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      return Status::Error(sql + ": " + sqlite3_errmsg(db_));
    }
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) row(statement);
    // Copied before sqlite3_finalize, because later calls on the connection may replace the
    // message.
    const std::string error = sqlite3_errmsg(db_);
    sqlite3_finalize(statement);
    // The loop ends on any code but SQLITE_ROW; only SQLITE_DONE means the rows were all read.
    // Rows before an error have already reached the callback.
    if (code != SQLITE_DONE) return Status::Error(sql + ": " + error);
    return Status();
  }

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

// Fetches the text before its byte count, so the count fits the converted value, and zero bytes
// inside it are kept. NULL reads as "".
std::string Text(sqlite3_stmt* s, int column) {
  const unsigned char* text = sqlite3_column_text(s, column);
  return text == nullptr ? ""
                         : std::string(reinterpret_cast<const char*>(text),
                                       static_cast<size_t>(sqlite3_column_bytes(s, column)));
}

// SQLite gives a null pointer for a zero-length blob as well as for NULL, so both read as "".
std::string Blob(sqlite3_stmt* s, int column) {
  const void* bytes = sqlite3_column_blob(s, column);
  return bytes == nullptr ? ""
                          : std::string(static_cast<const char*>(bytes),
                                        static_cast<size_t>(sqlite3_column_bytes(s, column)));
}

}  // namespace

// SQLite answers with the single row "ok" for a sound database, otherwise with rows naming
// problems, of which the first is kept. A query that fails returns its error text instead, so
// callers compare with "ok".
std::string IntegrityCheck(const std::string& path) {
  Reader reader(path);
  std::string first;
  const Status status = reader.Each("PRAGMA integrity_check", [&](sqlite3_stmt* s) {
    if (first.empty()) first = Text(s, 0);
  });
  return status.ok() ? first : status.error();
}

Status ForEachLogRow(const std::string& path, const std::function<void(LogRow)>& row) {
  Reader reader(path);
  return reader.Each(
      "SELECT timestamp, host, app, client, level, logger, function, file, line, message, "
      "typeof(level), typeof(line) FROM logs ORDER BY rowid",
      [&](sqlite3_stmt* s) {
        LogRow r;
        // The numbers are positions in the SELECT list, so the two must change together. Columns
        // 10 and 11 hold the type names of level and line.
        r.timestamp = Text(s, 0);
        r.host = Text(s, 1);
        r.app = Text(s, 2);
        r.client = Text(s, 3);
        // A level or line stored as anything but an integer reads as -1.
        r.level = Text(s, 10) == "integer" ? sqlite3_column_int64(s, 4) : -1;
        r.logger = Text(s, 5);
        r.function = Text(s, 6);
        r.file = Text(s, 7);
        r.line = Text(s, 11) == "integer" ? sqlite3_column_int64(s, 8) : -1;
        r.message = Text(s, 9);
        // Each row is moved to the caller, so a large table is not held in memory here.
        row(std::move(r));
      });
}

Status ForEachK4Row(const std::string& path, const std::function<void(K4Row)>& row) {
  Reader reader(path);
  return reader.Each(
      "SELECT timestamp, typeof(timestamp), fieldset_id, field_id, match_round, match_instance, "
      "match_num, dir, data, typeof(data) FROM k4comm ORDER BY rowid",
      [&](sqlite3_stmt* s) {
        K4Row r;
        r.timestamp = Text(s, 0);
        r.timestamp_type = Text(s, 1);
        // Integer columns are read with SQLite's conversion and their types are not checked; only
        // timestamp and data carry a type name for CheckK4Row.
        r.fieldset_id = sqlite3_column_int64(s, 2);
        r.field_id = sqlite3_column_int64(s, 3);
        r.match_round = sqlite3_column_int64(s, 4);
        r.match_instance = sqlite3_column_int64(s, 5);
        r.match_num = sqlite3_column_int64(s, 6);
        r.dir = Text(s, 7);
        r.data = Blob(s, 8);
        r.data_type = Text(s, 9);
        row(std::move(r));
      });
}

// `table` and `where` go into the SQL as written, so `where` is a bare condition such as "level =
// 3"; empty counts the whole table. -1 marks a failed query, apart from 0 for no rows.
int64_t CountRows(const std::string& path, const std::string& table, const std::string& where) {
  Reader reader(path);
  int64_t count = -1;
  const Status status =
      reader.Each("SELECT count(*) FROM " + table + (where.empty() ? "" : " WHERE " + where),
                  [&](sqlite3_stmt* s) { count = sqlite3_column_int64(s, 0); });
  return status.ok() ? count : -1;
}

}  // namespace loadkit
