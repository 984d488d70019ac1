// A prepared SQLite statement (RAII: finalized on destruction). Binding
// indexes start at 1, column indexes at 0, as in SQLite's C API.
//
// Threads: a Statement belongs to whoever holds the Connection lease that
// prepared it; it is used by one thread at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "kestrand/base/status.h"

namespace db {

using kestrand::Result;
using kestrand::Status;

enum class Step { kRow, kDone };

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* handle, sqlite3_stmt* statement) : handle_(handle), stmt_(statement) {}
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Status BindText(int index, std::string_view text);
  Status BindInt64(int index, int64_t value);
  Status BindBlob(int index, std::string_view bytes);

  // Runs until the next row (kRow) or the end (kDone); on failure the
  // database's error text.
  Result<Step> Next();
  // Runs to completion, ignoring rows.
  Status Run();
  // Makes the statement ready to run again and clears its bindings.
  void Reset();

  std::string_view ColumnText(int column) const;
  int64_t ColumnInt64(int column) const;
  std::string_view ColumnBlob(int column) const;
  bool ColumnIsNull(int column) const;
  // True when the column's value is stored as an integer.
  bool ColumnIsInteger(int column) const;
  int ColumnCount() const;
  // The index of the parameter named `name` (":after_rowid"), 0 when none.
  int ParameterIndex(const char* name) const;

  // The SQLite statement, for tests that look below this layer.
  sqlite3_stmt* raw() const { return stmt_; }

 private:
  Status Check(int code, const char* what) const;
  sqlite3* handle_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace db
