// The `logs` table of the application log database, in one place: its
// columns in table order, the CREATE and INSERT texts made from them, the
// row as stored, and how a row is bound for the INSERT and read back. The
// consumer writes through it and the log viewer reads through it. SQLite
// keeps the CREATE text in the file, so the texts made here must stay byte
// for byte what they are (a test holds them).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "kestrand/base/status.h"
#include "kestrand/db/statement.h"

namespace kestrand {

// One row of the logs table.
struct StoredLogRow {
  int64_t id = 0;  // the rowid: the order of arrival; not written by the INSERT
  std::string timestamp;
  std::string host;
  std::string app;
  std::string client;
  int64_t level = 0;
  std::string logger;
  std::string function;
  std::string file;
  int64_t line = 0;
  std::string message;
  bool operator==(const StoredLogRow&) const = default;
};

// A column: its name, its declared type and the member that holds it.
struct LogColumn {
  std::string_view name;
  std::string_view declared_type;
  std::variant<std::string StoredLogRow::*, int64_t StoredLogRow::*> member;
};

// The columns in table order (every one NOT NULL); the rowid is not one.
inline constexpr std::array<LogColumn, 10> kLogColumns = {{
    {"timestamp", "DATETIME", &StoredLogRow::timestamp},
    {"host", "TEXT", &StoredLogRow::host},
    {"app", "TEXT", &StoredLogRow::app},
    {"client", "TEXT", &StoredLogRow::client},
    {"level", "INTEGER", &StoredLogRow::level},
    {"logger", "TEXT", &StoredLogRow::logger},
    {"function", "TEXT", &StoredLogRow::function},
    {"file", "TEXT", &StoredLogRow::file},
    {"line", "INTEGER", &StoredLogRow::line},
    {"message", "TEXT", &StoredLogRow::message},
}};

// "CREATE TABLE IF NOT EXISTS logs (...);": the consumer's schema statement.
const std::string& LogTableSchemaSql();

// The INSERT of one row, a parameter per column in table order.
const std::string& InsertLogRowSql();

// "rowid, timestamp, ..., message": what ReadLogRow reads, in its order.
const std::string& LogRowColumns();

// Binds every column of `row` to a statement of InsertLogRowSql(); the
// first bind error, if any.
Status BindLogRow(db::Statement& statement, const StoredLogRow& row);

// The row at the cursor of a statement that selects LogRowColumns() first.
StoredLogRow ReadLogRow(const db::Statement& statement);

}  // namespace kestrand
