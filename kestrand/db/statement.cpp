/*
 * Wraps a prepared statement so that SQLite's result codes come out as Status or Result values. A
 * caller binds parameters, steps with Next until kDone or lets Run do so, and calls Reset before
 * binding and running again. Failed SQLite calls go through SqliteError, which tells busy from
 * failed. Text and blob views point into SQLite's own memory, so they last only until the next
 * step, Reset or destruction.
 */
#include "kestrand/db/statement.h"

#include <limits>
#include <utility>

#include "kestrand/db/sqlite_error.h"

namespace db {

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this check a move onto itself would finalize the statement it is about to keep.
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    handle_ = std::exchange(other.handle_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Status Statement::Check(int code, const char* what) const {
  if (code == SQLITE_OK) return Status();
  std::string text = what;
  text += ": ";
  // The handle gives the message for the latest failure; without one, only the generic text for
  // the code is left.
  text += handle_ != nullptr ? sqlite3_errmsg(handle_) : sqlite3_errstr(code);
  return SqliteError(code, std::move(text));
}

namespace {
// SQLite takes lengths as int; longer values cannot be bound.
bool TooLong(std::string_view bytes) {
  return bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max());
}
}  // namespace

Status Statement::BindText(int index, std::string_view text) {
  if (TooLong(text)) return Status::Error("bind text: value too long");
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so `text` need not outlive it.
  return Check(
      sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
      "bind text");
}

Status Statement::BindInt64(int index, int64_t value) {
  return Check(sqlite3_bind_int64(stmt_, index, value), "bind integer");
}

Status Statement::BindBlob(int index, std::string_view bytes) {
  if (TooLong(bytes)) return Status::Error("bind blob: value too long");
  // A zero-length blob with a null pointer would bind NULL: use zeroblob.
  if (bytes.empty()) return Check(sqlite3_bind_zeroblob(stmt_, index, 0), "bind blob");
  return Check(sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                                 SQLITE_TRANSIENT),
               "bind blob");
}

Result<Step> Statement::Next() {
  const int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) return Step::kRow;
  if (code == SQLITE_DONE) return Step::kDone;
  return SqliteError(code, sqlite3_errmsg(handle_));
}

Status Statement::Run() {
  for (;;) {
    Result<Step> step = Next();
    if (!step.ok()) return step.status();
    if (*step == Step::kDone) return Status();
  }
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bindings; once cleared, a parameter not bound again reads as NULL.
  sqlite3_clear_bindings(stmt_);
}

std::string_view Statement::ColumnText(int column) const {
  // Fetched before the size, since this call may convert the value and the byte count must match
  // the converted text. NULL gives an empty view, as an empty string does; ColumnIsNull tells them
  // apart.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return text == nullptr ? std::string_view() : std::string_view(text, static_cast<size_t>(size));
}

int64_t Statement::ColumnInt64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string_view Statement::ColumnBlob(int column) const {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return bytes == nullptr ? std::string_view() : std::string_view(bytes, static_cast<size_t>(size));
}

// Ask before reading the column as another type: after a conversion SQLite leaves the reported
// type undefined.
bool Statement::ColumnIsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

bool Statement::ColumnIsInteger(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER;
}

int Statement::ColumnCount() const { return sqlite3_column_count(stmt_); }

int Statement::ParameterIndex(const char* name) const {
  return sqlite3_bind_parameter_index(stmt_, name);
}

}  // namespace db
