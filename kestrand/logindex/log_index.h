// The application log's search index: the file beside the log, the indexer
// thread that keeps it, and what searches need to read it.
//
// The indexer follows the log's committed rows by rowid, on a read-only
// connection of its own, and adds them to the index in batches (a short
// read of the log, then one transaction on the index file), so it never
// holds the log writer's COMMIT for longer than one read and the consumer
// never waits for it. At start it goes on from the last row it indexed; an
// index file that is missing, of another version, cut short, damaged or
// foreign (index_check.h) is built anew from the log while the server runs.
// A failure of the index's own file (a full disk) costs nothing stored: the
// index is built anew after a wait that grows from 1 s to 60 s. It never
// writes while the log's disk has less than its reserve free.
//
// Searches read the index through View(): the rows up to `covered_to` are
// in it, the rows after it are not yet (the lag), and searches scan those
// in the log. A search whose read of the index fails reports it; the
// indexer then checks the file and builds it anew when it is damaged.
//
// Threads: Start/Stop from the start-up thread; the indexer's own thread;
// View, ReportReadFailure and the metric readers from any thread. `mutex_`
// guards the view's database, the wake-up flags and the wait.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kestrand/base/mutex.h"
#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/logindex/index_writer.h"
#include "kestrand/logindex/indexed_row.h"

namespace logindex {

struct IndexerOptions {
  // Log rowids read in one short read of the log, and read into one batch
  // of the index (one transaction), and the most message bytes a batch
  // holds.
  int64_t read_rows = 4096;
  int64_t batch_rows = 32768;
  size_t batch_bytes = 16 * 1024 * 1024;
  // How often an indexer that has caught up looks for new rows.
  std::chrono::milliseconds poll = std::chrono::milliseconds(100);
  // Free bytes the index leaves on the log's disk: below this it waits, so
  // that its own file never takes the room the log's rows need.
  uint64_t reserved_disk_bytes = 64 * 1024 * 1024;
  // The page cache of each connection searches read the index with, in
  // KiB (0: SQLite's default).
  int reader_cache_kib = 0;
  std::chrono::milliseconds first_retry = std::chrono::seconds(1);
  std::chrono::milliseconds last_retry = std::chrono::seconds(60);
};

// What a search reads: the index file's connections and how far it goes.
struct IndexView {
  std::shared_ptr<db::Database> database;  // null: no index to read yet
  int64_t covered_to = 0;                  // every log row with a rowid up to this is indexed
};

class LogIndex {
 public:
  // The index of the log at `log_path` lies at IndexPathFor(log_path).
  explicit LogIndex(std::string log_path, IndexerOptions options = {});
  ~LogIndex();
  LogIndex(const LogIndex&) = delete;
  LogIndex& operator=(const LogIndex&) = delete;

  void Start();
  void Stop();

  IndexView View() const EXCLUDES(mutex_);
  // A search could not read the index (`error`): searches scan meanwhile,
  // and the indexer checks the file.
  void ReportReadFailure(const std::string& error) EXCLUDES(mutex_);

  // For /metrics: rows in the index, committed log rows not yet in it, and
  // the index file's bytes (its write-ahead log included).
  int64_t rows() const { return rows_.load(std::memory_order_relaxed); }
  int64_t lag_rows() const;
  int64_t file_bytes() const;

  const std::string& path() const { return index_path_; }

 private:
  void Run();
  // True when the disk beside the log has the reserve free; says so once
  // when it has not.
  bool RoomToWrite();
  // Appends the rows after `after`, up to `last`, in short reads of the
  // log until the batch is full; returns the rowid the batch reaches.
  kestrand::Result<int64_t> ReadBatch(int64_t after, int64_t last, std::vector<IndexedRow>& rows);
  // Opens the index when it is not open, then indexes one batch; sets
  // `idle` when the log had no new rows.
  kestrand::Status Step(bool& idle);
  kestrand::Status Open();
  kestrand::Status Create(db::Database& database);
  kestrand::Status CheckRequested();
  // Closes the index and removes its files, so the next Step builds anew.
  void Discard() EXCLUDES(mutex_);
  void Publish(std::shared_ptr<db::Database> database, int64_t covered_to) EXCLUDES(mutex_);
  // Sleeps `wait` or until stopped or a failure is reported; false once
  // stopped.
  bool Sleep(std::chrono::milliseconds wait) EXCLUDES(mutex_);

  const std::string log_path_;
  const std::string index_path_;
  const IndexerOptions options_;

  // The indexer thread's own.
  std::unique_ptr<db::Database> log_;
  std::optional<db::Connection> log_connection_;
  std::optional<db::Statement> select_rows_;
  std::optional<db::Statement> select_newest_;
  std::shared_ptr<db::Database> index_;
  std::optional<IndexWriter> writer_;
  bool short_of_room_ = false;

  mutable kestrand::Mutex mutex_;
  kestrand::CondVar wake_;
  std::shared_ptr<db::Database> view_database_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  bool check_requested_ GUARDED_BY(mutex_) = false;
  std::atomic<int64_t> covered_to_{0};
  std::atomic<int64_t> rows_{0};
  std::atomic<int64_t> newest_{0};
  std::thread thread_;
};

}  // namespace logindex
