// The match directory: for each match identity (round, instance, number as
// stored), where its rows lie in k4comm and what the match list shows of it.
// The table has no index (and gets none), so without this every export
// reads the whole table.
//
// It is built once at start-up by one read of the table on a thread of its
// own (Build), and kept current by the receiver, which records each row it
// inserts before that row's commit (Record): a committed row is always in
// the directory, so reading a match's stretches finds every row a
// whole-table read would. Until the build is done, Stretches answers
// nothing and readers read the whole table.
//
// A match's rowids are kept as varint deltas, about one byte a row.
//
// Threads: Record from the receiver thread; Build on a thread of its own;
// the queries from request threads, several at once. One reader-writer lock
// guards the entries.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kestrand/base/mutex.h"
#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/k4fieldlog/field_key.h"
#include "kestrand/k4fieldlog/k4comm.h"

namespace k4fieldlog {

// A match as its rows store it.
struct MatchKey {
  int64_t round = 0;
  int64_t instance = 0;
  int64_t num = 0;
  auto operator<=>(const MatchKey&) const = default;
};

// What the match list shows of one match.
struct MatchSummary {
  MatchKey key;
  std::vector<FieldKey> fields;  // ascending
  std::string first;             // stored time text of its first row (in table order)
  std::string last;              // and of its last row
  int64_t reports = 0;           // rows with dir "R"
  int64_t rows = 0;              // all its rows
  int64_t last_rowid = 0;        // where its last row lies: the list's order
};

// Rowids first..last, both included.
struct RowidStretch {
  int64_t first = 0;
  int64_t last = 0;
  bool operator==(const RowidStretch&) const = default;
};

// One stored row, as the directory needs it.
struct MatchRow {
  int64_t rowid = 0;
  MatchKey key;
  FieldKey field_key = 0;
  bool report = false;  // dir "R"
  std::string_view timestamp;
};

// The directory's view of `row`, stored as `rowid`; it points into `row`.
template <typename Data>
MatchRow MatchRowOf(int64_t rowid, const K4commRowOf<Data>& row) {
  return MatchRow{rowid, MatchKey{row.match_round, row.match_instance, row.match_num},
                  row.field_key(), row.is_status_report(), row.timestamp};
}

class MatchDirectory {
 public:
  MatchDirectory() = default;
  ~MatchDirectory();
  MatchDirectory(const MatchDirectory&) = delete;
  MatchDirectory& operator=(const MatchDirectory&) = delete;

  // Notes the table's last rowid now, before the receiver starts, and reads
  // every row up to it on a thread of its own (helped by one more per core,
  // each reading a part of the table); rows the receiver stores
  // afterwards come through Record. When the table cannot be read the
  // directory stays unready (readers keep reading the whole table) and the
  // error goes to the diagnostic log.
  void Build(db::Database& database);
  // Waits for Build's thread (tests, shutdown).
  void WaitBuilt();

  // A row the receiver has inserted, before its commit.
  void Record(const MatchRow& row);

  // True once Build has read the table.
  bool ready() const { return ready_.load(std::memory_order_acquire); }

  // The stretches of rowids up to `last_rowid` that hold every row of
  // `key`, in ascending order; rows of other matches may lie inside them.
  // Empty when the match has no rows; nothing while the directory is not
  // ready.
  std::optional<std::vector<RowidStretch>> Stretches(const MatchKey& key,
                                                     int64_t last_rowid) const;

  // Every match, newest (largest last rowid) first; nothing while not ready.
  std::optional<std::vector<MatchSummary>> List() const;
  // One match; nothing when unknown or while not ready.
  std::optional<MatchSummary> Find(const MatchKey& key) const;

  // Bytes the entries take, about.
  size_t MemoryBytes() const;
  // Match identities known.
  size_t MatchCount() const;

 private:
  struct Entry {
    int64_t first_rowid = 0;
    int64_t last_rowid = 0;
    std::vector<uint8_t> deltas;  // varint gaps from first_rowid on, one per later row
    std::vector<FieldKey> fields;
    std::string first_time;
    std::string last_time;
    int64_t reports = 0;
    int64_t rows = 0;
  };
  struct KeyHash {
    size_t operator()(const MatchKey& key) const;
  };
  using Entries = std::unordered_map<MatchKey, Entry, KeyHash>;

  // Build's thread: reads every row from `first_rowid` to `last_rowid`.
  void ReadTable(const std::string& path, int64_t first_rowid, int64_t last_rowid);
  // Adds the rows after `after` up to `last_rowid` to `entries`; the error,
  // or empty.
  std::string ReadRange(db::Database& database, int64_t after, int64_t last_rowid,
                        Entries& entries) const;
  // Adds every entry of `later` (rows after those of `into`) to `into`.
  static void MergeAll(Entries& into, Entries& later);
  static void Add(Entries& entries, const MatchRow& row);
  // Adds `later`'s rows (recorded by the receiver during the build) to `into`.
  static void Merge(Entry& into, Entry&& later);
  static MatchSummary Summarize(const MatchKey& key, const Entry& entry);

  mutable kestrand::SharedMutex mutex_;
  // Rows recorded while Build reads (all after Build's last rowid), then
  // every row once it is done.
  Entries entries_ GUARDED_BY(mutex_);
  std::atomic<bool> ready_{false};
  std::atomic<bool> stopping_{false};  // ends the build early
  std::thread build_thread_;
};

}  // namespace k4fieldlog
