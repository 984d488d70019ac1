// The build-and-retry every index over the stored rows shares: the read of
// the table's rowid bounds before the receiver starts, one try on a thread
// of its own that reads the rows once for all the indexes it builds (side
// by side on several threads, see side_by_side_read.h), and on failure the
// error in the diagnostic log (once per new error) and in each index's
// progress, and another try after a growing wait, until the indexes are
// built or go away.
//
// Threads: Start, WaitBuilt and the destructor from the owner; the try runs
// on the build's thread (and its reading threads); Built, Failed and
// progress from any thread. mutex_ guards the progress.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// Runs `rows`, a prepared select (parameters: the rowid after which to
// read, the last rowid, the window; column 0 the rowid; ORDER BY rowid
// LIMIT ?), once per window over the rows after `after` up to `last`,
// resetting it between windows, and hands each row to `on_row`. Ends early
// once `stopping` is set.
kestrand::Status ReadRowWindows(db::Statement& rows, int64_t after, int64_t last,
                                const std::atomic<bool>& stopping,
                                const std::function<void(const db::Statement&)>& on_row);

// The columns of the build's read, for every index: the rowid, the match
// identity, the field, whether it is a status report, the stored time, the
// payload, and whether the identity's three numbers are integers (only
// integers can equal what an export binds).
enum BuildColumn : int {
  kRowidColumn,
  kRoundColumn,
  kInstanceColumn,
  kNumColumn,
  kFieldsetColumn,
  kFieldColumn,
  kIsReportColumn,
  kTimestampColumn,
  kDataColumn,
  kIntegerKeyColumn,
};

// One index's share of one read of the rows.
class IndexRead {
 public:
  virtual ~IndexRead() = default;
  // A row (BuildColumn) on the thread of `part`, into window slot `slot`.
  virtual void Row(unsigned part, size_t slot, const db::Statement& row) = 0;
  // The window in `slot` is read: its turn, in rowid order, on one thread.
  virtual void InOrder(size_t slot) = 0;
  // The read is done: the index takes it in, ready (and calls Built).
  virtual void Publish() = 0;
};

class IndexBuild;

// An index the build reads the rows for.
class RowReadIndex {
 public:
  virtual ~RowReadIndex() = default;
  // The last rowid it needs read of a table whose last is `table_last`:
  // the rows from the first one it recorded on come through Record.
  virtual int64_t LastToRead(int64_t table_last) const = 0;
  // A fresh read by `parts` threads into `slots` window slots.
  virtual std::unique_ptr<IndexRead> BeginRead(unsigned parts, size_t slots) = 0;
  // The table is empty: it is ready with nothing.
  virtual void PublishEmpty() = 0;
  // Where its progress shows.
  virtual IndexBuild& build() = 0;
};

// One try for `indexes`: reads the table at `path` once, up to `last_rowid`
// (nothing: the table's last row now) or less as each index asks, and
// publishes each unless `stopping` ended the read early.
kestrand::Status ReadIndexes(const std::string& path, std::optional<int64_t> last_rowid,
                             const std::atomic<bool>& stopping,
                             const std::vector<RowReadIndex*>& indexes);

struct BuildRetry {
  // The wait before the build is tried again after a failure; it doubles
  // up to the longest.
  std::chrono::milliseconds first{1000};
  std::chrono::milliseconds longest{60000};
};

class IndexBuild {
 public:
  // `name` heads its diagnostic lines ("match directory").
  IndexBuild(std::string_view name, BuildRetry retry) : name_(name), retry_(retry) {}
  // Stops the try at hand early and waits for its thread.
  ~IndexBuild();
  IndexBuild(const IndexBuild&) = delete;
  IndexBuild& operator=(const IndexBuild&) = delete;

  // Reads the bounds now (before the receiver starts): an empty table makes
  // each of `indexes` ready here; else the tries (ReadIndexes) run on a
  // thread of their own, and each index's own build shows their progress.
  void Start(db::Database& database, std::vector<RowReadIndex*> indexes);
  // Waits until the indexes are built or a try has failed (tests); for an
  // index built by another's thread, until that one says so.
  void WaitBuilt();
  // The index published what it read.
  void Built();
  // A try failed with `error`; the next starts at `retry_at`.
  void Failed(const std::string& error, std::chrono::steady_clock::time_point retry_at);

  const std::atomic<bool>& stopping() const { return stopping_; }

  // While not built: the last failure (empty while the first try reads)
  // and when the next try starts.
  struct Progress {
    std::string error;
    std::chrono::steady_clock::time_point retry_at{};
  };
  Progress progress() const;

 private:
  void Loop(const std::string& path, std::optional<int64_t> last_rowid,
            const std::vector<RowReadIndex*>& indexes);

  const std::string name_;
  const BuildRetry retry_;
  mutable kestrand::Mutex mutex_;
  kestrand::CondVar changed_;
  bool tried_ GUARDED_BY(mutex_) = false;
  // Built on another build's thread: WaitBuilt waits for Built or Failed.
  bool led_ GUARDED_BY(mutex_) = false;
  std::string error_ GUARDED_BY(mutex_);
  std::chrono::steady_clock::time_point retry_at_ GUARDED_BY(mutex_){};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace fieldindex
