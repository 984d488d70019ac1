/*
 * Makes the SQL texts and moves rows in and out of statements, all by walking kLogColumns. Names,
 * parameters and result columns therefore share one order, and a column added there reaches the
 * CREATE, the INSERT, the binding and the reading together. BindLogRow belongs with
 * InsertLogRowSql, and ReadLogRow with LogRowColumns, whose rowid comes first.
 */
#include "kestrand/applog/log_table.h"

#include <string>
#include <type_traits>
#include <variant>

namespace kestrand {
namespace {

// The column names parted by `separator`, each with its declaration when
// `with_type`.
std::string JoinColumns(std::string_view separator, bool with_type) {
  std::string text;
  for (const LogColumn& column : kLogColumns) {
    // The text is empty only before the first column, so no separator leads or trails.
    if (!text.empty()) text += separator;
    text += column.name;
    if (with_type) {
      text += ' ';
      text += column.declared_type;
      text += " NOT NULL";
    }
  }
  return text;
}

std::string MakeSchemaSql() {
  return "CREATE TABLE IF NOT EXISTS logs (\n\t" + JoinColumns(",\n\t", true) + "\n);";
}

std::string MakeInsertSql() {
  std::string parameters;
  for (size_t i = 0; i < kLogColumns.size(); ++i) parameters += i == 0 ? "?" : ", ?";
  return "INSERT INTO logs (" + JoinColumns(", ", false) + ") VALUES (" + parameters + ")";
}

}  // namespace

const std::string& LogTableSchemaSql() {
  // Built on the first call and never freed, so the reference stays good even while other statics
  // are destroyed at exit.
  static const std::string* const kSql = new std::string(MakeSchemaSql());
  return *kSql;
}

const std::string& InsertLogRowSql() {
  static const std::string* const kSql = new std::string(MakeInsertSql());
  return *kSql;
}

const std::string& LogRowColumns() {
  static const std::string* const kColumns = new std::string("rowid, " + JoinColumns(", ", false));
  return *kColumns;
}

Status BindLogRow(db::Statement& statement, const StoredLogRow& row) {
  // SQLite numbers parameters from 1, so timestamp is 1 and message, the tenth column, is 10.
  int parameter = 1;
  for (const LogColumn& column : kLogColumns) {
    const Status bound = std::visit(
        [&](auto member) {
          // `member` is taken by value so that decltype gives the bare member pointer type; a
          // reference would never match and would send the integers to the text branch.
          if constexpr (std::is_same_v<decltype(member), int64_t StoredLogRow::*>) {
            return statement.BindInt64(parameter, row.*member);
          } else {
            return statement.BindText(parameter, row.*member);
          }
        },
        column.member);
    if (!bound.ok()) return bound;
    ++parameter;
  }
  return Status();
}

StoredLogRow ReadLogRow(const db::Statement& statement) {
  StoredLogRow row;
  row.id = statement.ColumnInt64(0);
  // Result columns count from 0 and the rowid is 0, so timestamp is 1 and message 10.
  int index = 1;  // after the rowid
  for (const LogColumn& column : kLogColumns) {
    std::visit(
        [&](auto member) {
          if constexpr (std::is_same_v<decltype(member), int64_t StoredLogRow::*>) {
            row.*member = statement.ColumnInt64(index);
          } else {
            row.*member = std::string(statement.ColumnText(index));
          }
        },
        column.member);
    ++index;
  }
  return row;
}

}  // namespace kestrand
