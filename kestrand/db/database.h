// A SQLite database handle with a small pool of connections, opened lazily.
//
// Opening a Database only records the path; the first Acquire opens (and
// creates) the file. Every connection is opened read-write, created when
// absent (or read-only, when the options say so), in serialized mode (SQLITE_OPEN_FULLMUTEX, unless
// the options say otherwise), and gets busy_timeout 5000 ms, locking_mode NORMAL and synchronous
// NORMAL; the journal mode stays SQLite's default.
//
// Threads: Database is safe from any thread; `mutex_` guards `idle_`. A
// Connection lease is used by one thread at a time and goes back to the
// pool when destroyed; the Database must outlive its leases (both databases
// live for the whole process).
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kestrand/base/mutex.h"
#include "kestrand/base/status.h"
#include "kestrand/db/statement.h"

namespace db {

inline constexpr int kDefaultBusyTimeoutMs = 5000;
// Connections kept open for reuse; more may be open while leased.
inline constexpr size_t kDefaultMaxIdleConnections = 4;

struct DatabaseOptions {
  int busy_timeout_ms = kDefaultBusyTimeoutMs;
  size_t max_idle_connections = kDefaultMaxIdleConnections;
  // False: connections without SQLite's own locking (SQLITE_OPEN_NOMUTEX),
  // for a reader whose every lease stays on one thread; each call into
  // SQLite then skips two mutex operations, which a read of millions of
  // rows notices.
  bool serialized = true;
  // True: connections opened SQLITE_OPEN_READONLY (never created, never
  // written), for readers beside another component's writer.
  bool read_only = false;
  // Each connection's page cache in KiB; 0 keeps SQLite's default (2 MiB).
  int cache_kib = 0;
};

class Database;

// A leased connection. Move-only; returns its handle to the pool when
// destroyed (rolling back a transaction left open).
class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one or more statements without results.
  Status Exec(const std::string& sql);
  Result<Statement> Prepare(std::string_view sql);
  // True while an explicit transaction is open.
  bool InTransaction() const;
  // The rowid of the last row this connection inserted.
  int64_t LastInsertRowid() const;
  // How long a statement on this connection waits for a lock held by another
  // connection (the database's setting).
  int busy_timeout_ms() const;
  // Makes statements wait at most `wait` for a lock, until RestoreBusyWait.
  void SetBusyWait(std::chrono::milliseconds wait);
  void RestoreBusyWait();
  // The SQLite handle, for tests that look below this layer.
  sqlite3* raw() const { return handle_; }

 private:
  friend class Database;
  Connection(Database* owner, sqlite3* handle) : owner_(owner), handle_(handle) {}
  void Release();
  Database* owner_ = nullptr;
  sqlite3* handle_ = nullptr;
};

class Database {
 public:
  // Prepares the handle for `path` without touching the file. Fails only
  // for a path SQLite cannot be given (empty, or holding a NUL byte).
  static Result<std::unique_ptr<Database>> Open(std::string path, DatabaseOptions options = {});
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // An idle connection, or a new one; the error reads
  // "open <path>: <SQLite's message>".
  Result<Connection> Acquire();
  // Acquires a connection and runs `sql` on it.
  Status Exec(const std::string& sql);

  const std::string& path() const { return path_; }

 private:
  friend class Connection;
  Database(std::string path, DatabaseOptions options) : path_(std::move(path)), options_(options) {}
  void Return(sqlite3* handle);

  const std::string path_;
  const DatabaseOptions options_;
  kestrand::Mutex mutex_;
  std::vector<sqlite3*> idle_ GUARDED_BY(mutex_);
};

}  // namespace db
