// The build-and-retry every index over the stored rows shares: the read of
// the table's rowid bounds before the receiver starts, one try on a thread
// of its own that reads the rows in windows, and on failure the error in
// the diagnostic log (once per new error) and another try after a growing
// wait, until the index is built or goes away.
//
// Threads: Start, WaitBuilt and the destructor from the index's owner; the
// try runs on the build's thread; Built and progress from any thread.
// mutex_ guards the progress.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "kestrand/base/mutex.h"
#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/db/statement.h"

namespace fieldindex {

// Rows one statement of a build reads: a few milliseconds, so the
// receiver's commits find a gap between any two reads.
inline constexpr int64_t kBuildWindow = 8192;

struct RowidBounds {
  int64_t first = 0;
  int64_t last = 0;
};

// The table's first and last rowids; nothing for an empty table.
kestrand::Result<std::optional<RowidBounds>> ReadRowidBounds(db::Database& database);

// Runs `select` (parameters: the rowid after which to read, the last rowid,
// the window; column 0 the rowid; ORDER BY rowid LIMIT ?) once per window
// over the rows after `after` up to `last`, resetting it between windows,
// and hands each row to `on_row`. Ends early once `stopping` is set.
kestrand::Status ReadRowWindows(db::Connection& connection, std::string_view select,
                                int64_t after, int64_t last, const std::atomic<bool>& stopping,
                                const std::function<void(const db::Statement&)>& on_row);

struct BuildRetry {
  // The wait before the build is tried again after a failure; it doubles
  // up to the longest.
  std::chrono::milliseconds first{1000};
  std::chrono::milliseconds longest{60000};
};

class IndexBuild {
 public:
  // One try: reads the rows up to `last_rowid` (nothing: the table's last
  // one now) from the database at `path` and publishes them (then calls
  // Built); the error otherwise.
  using Try = std::function<kestrand::Status(const std::string& path,
                                             std::optional<int64_t> last_rowid)>;

  // `name` heads its diagnostic lines ("match directory").
  IndexBuild(std::string_view name, BuildRetry retry) : name_(name), retry_(retry) {}
  // Stops the try at hand early and waits for its thread.
  ~IndexBuild();
  IndexBuild(const IndexBuild&) = delete;
  IndexBuild& operator=(const IndexBuild&) = delete;

  // Reads the bounds now (before the receiver starts): an empty table calls
  // `publish_empty` here; else the tries run on a thread of their own.
  void Start(db::Database& database, const std::function<void()>& publish_empty, Try attempt);
  // Waits until the index is built or a try has failed (tests).
  void WaitBuilt();
  // The index published what it read.
  void Built();

  const std::atomic<bool>& stopping() const { return stopping_; }

  // While not built: the last failure (empty while the first try reads)
  // and when the next try starts.
  struct Progress {
    std::string error;
    std::chrono::steady_clock::time_point retry_at{};
  };
  Progress progress() const;

 private:
  void Loop(const std::string& path, std::optional<int64_t> last_rowid, const Try& attempt);

  const std::string name_;
  const BuildRetry retry_;
  mutable kestrand::Mutex mutex_;
  kestrand::CondVar changed_;
  bool tried_ GUARDED_BY(mutex_) = false;
  std::string error_ GUARDED_BY(mutex_);
  std::chrono::steady_clock::time_point retry_at_ GUARDED_BY(mutex_){};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace fieldindex
