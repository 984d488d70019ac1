/*
 * Leases SQLite connections out of a small pool and takes them back when the lease ends. Acquire
 * reuses an idle handle or opens and configures a new one. The Connection it returns owns that
 * handle until Release passes it to Database::Return, which keeps or closes it. The idle list is
 * the only state threads share, and its lock is held just for list operations, so opening and
 * closing files happen outside it.
 */
#include "kestrand/db/database.h"

#include <utility>

#include "kestrand/db/sqlite_error.h"

namespace db {

// ---- Connection ----

Connection::~Connection() { Release(); }

Connection::Connection(Connection&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      handle_(std::exchange(other.handle_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The lease held so far goes back first; overwriting handle_ would leak it.
    Release();
    owner_ = std::exchange(other.owner_, nullptr);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void Connection::Release() {
  // Null means default-constructed, moved from or already released. This is what keeps a moved
  // lease from returning its handle twice.
  if (handle_ == nullptr) return;
  // A pooled connection must not carry its user's open transaction.
  if (InTransaction()) sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
  owner_->Return(handle_);
  handle_ = nullptr;
  owner_ = nullptr;
}

Status Connection::Exec(const std::string& sql) {
  char* message = nullptr;
  const int code = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &message);
  if (code == SQLITE_OK) return Status();
  std::string text = message != nullptr ? message : sqlite3_errstr(code);
  // SQLite allocated the message, so its own free must release it, after the copy above; null is a
  // no-op.
  sqlite3_free(message);
  return SqliteError(code, std::move(text));
}

Result<Statement> Connection::Prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  const int code =
      sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (code != SQLITE_OK) {
    sqlite3_finalize(statement);
    return SqliteError(code, sqlite3_errmsg(handle_));
  }
  return Statement(handle_, statement);
}

// SQLite also turns autocommit back on when an error rolls the transaction back, so this stays
// right without tracking BEGIN and COMMIT here.
bool Connection::InTransaction() const { return sqlite3_get_autocommit(handle_) == 0; }

int64_t Connection::LastInsertRowid() const { return sqlite3_last_insert_rowid(handle_); }

int Connection::busy_timeout_ms() const { return owner_->options_.busy_timeout_ms; }

void Connection::SetBusyWait(std::chrono::milliseconds wait) {
  sqlite3_busy_timeout(handle_, static_cast<int>(wait.count()));
}

void Connection::RestoreBusyWait() { sqlite3_busy_timeout(handle_, busy_timeout_ms()); }

// ---- Database ----

Result<std::unique_ptr<Database>> Database::Open(std::string path, DatabaseOptions options) {
  if (path.empty()) return Status::Error("open database: empty path");
  // SQLite takes the path as a C string and would stop at the NUL, opening a differently named
  // file.
  if (path.find('\0') != std::string::npos) {
    return Status::Error("open database: path holds a NUL byte");
  }
  return std::unique_ptr<Database>(new Database(std::move(path), options));
}

Database::~Database() {
  for (sqlite3* handle : idle_) sqlite3_close_v2(handle);
}

Result<Connection> Database::Acquire() {
  {
    kestrand::MutexLock lock(mutex_);
    if (!idle_.empty()) {
      sqlite3* handle = idle_.back();
      idle_.pop_back();
      return Connection(this, handle);
    }
  }
  sqlite3* handle = nullptr;
  const int access =
      options_.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  const int flags = access | (options_.serialized ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX);
  const int code = sqlite3_open_v2(path_.c_str(), &handle, flags, nullptr);
  if (code != SQLITE_OK) {
    std::string text = "open " + path_ + ": ";
    // A failed open usually still yields a handle that carries the message and must be closed; it
    // is null only when SQLite could not allocate one.
    text += handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
    sqlite3_close_v2(handle);
    return Status::Error(text);
  }
  Connection connection(this, handle);
  const std::string settings =
      "PRAGMA busy_timeout = " + std::to_string(options_.busy_timeout_ms) +
      "; PRAGMA locking_mode = NORMAL; PRAGMA synchronous = NORMAL;" +
      (options_.cache_kib > 0 ? " PRAGMA cache_size = -" + std::to_string(options_.cache_kib) + ";"
                              : std::string());
  Status status = connection.Exec(settings);
  if (!status.ok()) {
    // Not pooled: close it instead of handing it back.
    connection.handle_ = nullptr;
    sqlite3_close_v2(handle);
    return Status::Error("open " + path_ + ": " + status.error());
  }
  return connection;
}

Status Database::Exec(const std::string& sql) {
  Result<Connection> connection = Acquire();
  if (!connection.ok()) return connection.status();
  return connection->Exec(sql);
}

void Database::Return(sqlite3* handle) {
  {
    kestrand::MutexLock lock(mutex_);
    // With the default limit of 4, a fifth handle coming back is closed.
    if (idle_.size() < options_.max_idle_connections) {
      idle_.push_back(handle);
      return;
    }
  }
  sqlite3_close_v2(handle);
}

}  // namespace db
