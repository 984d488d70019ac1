// The match directory: for each match identity (round, instance, number as
// stored), where its rows lie in k4comm and what the match list shows of it.
// The table has no index (and gets none), so without this every export
// reads the whole table.
//
// It is built at start-up by one read of the table on a thread of its own
// (Build), tried again with a growing wait when that read fails, and kept
// current by the receiver, which records each row it inserts before that
// row's commit (Record) and says how the batch ended (Settle): a committed
// row is always in the directory, so reading a match's stretches finds
// every row a whole-table read would, and a row that was rolled back leaves
// the directory again. Until the build is done, Stretches answers nothing
// and readers read the whole table.
//
// Its memory is bounded (DirectoryLimits): past max_matches identities or
// max_row_list_bytes of row lists it drops the identities with the fewest
// rows (a flood's one-datagram identities first, a tournament's matches
// last) and remembers them in DroppedMatches. A dropped identity is no
// longer listed, its rows are no longer recorded, and its stretches answer
// nothing, so its export reads the whole table as before.
//
// Threads: Record and Settle from the receiver thread; Build on a thread of
// its own; the queries from request threads, several at once. One
// reader-writer lock guards the entries, the undo log and the dropped keys.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kestrand/base/mutex.h"
#include "kestrand/db/database.h"
#include "kestrand/fieldindex/dropped_matches.h"
#include "kestrand/fieldindex/field_log_names.h"
#include "kestrand/fieldindex/index_build.h"
#include "kestrand/fieldindex/match_entry.h"
#include "kestrand/fieldindex/match_page.h"
#include "kestrand/metrics/counter.h"

namespace fieldindex {

// The directory's view of `row`, stored as `rowid`; it points into `row`.
template <typename Data>
MatchRow MatchRowOf(int64_t rowid, const K4commRowOf<Data>& row) {
  return MatchRow{rowid, MatchKey{row.match_round, row.match_instance, row.match_num},
                  row.field_key(), row.is_status_report(), row.timestamp};
}

// A tournament of several days holds some tens of thousands of identities;
// each costs about 300 bytes, and its rows about a byte each.
inline constexpr size_t kMaxDirectoryMatches = 100000;
inline constexpr size_t kMaxDirectoryRowListBytes = size_t{64} << 20;
inline constexpr size_t kMaxDirectoryPageScan = 10000;

struct DirectoryLimits {
  size_t max_matches = kMaxDirectoryMatches;
  size_t max_row_list_bytes = kMaxDirectoryRowListBytes;
  // The wait before the build is tried again after a failure; it doubles
  // up to the longest.
  std::chrono::milliseconds first_retry{1000};
  std::chrono::milliseconds longest_retry{60000};
  // Matches a page looks at, at most: a filter that few matches pass ends
  // the page early, with a next cursor, so a page never holds the lock long.
  size_t page_scan = kMaxDirectoryPageScan;
};

class MatchDirectory : public StoredRowListener, public RowStretches, public RowReadIndex {
 public:
  explicit MatchDirectory(DirectoryLimits limits = {})
      : limits_(limits), build_("match directory", {limits.first_retry, limits.longest_retry}) {}
  MatchDirectory(const MatchDirectory&) = delete;
  MatchDirectory& operator=(const MatchDirectory&) = delete;

  // Reads every row of the table, on a thread of its own (helped by one
  // per core, each reading a part of the table) but for an empty
  // table, which makes it ready at once. Rows the receiver records come
  // through Record, so the build reads only the rows below the first one
  // recorded. When the table cannot be read the directory stays unready
  // (readers keep reading the whole table), the error goes to the
  // diagnostic log once for each new error, and the build is tried again.
  void Build(db::Database& database);
  // Waits until the build is done or has failed at least once (tests).
  void WaitBuilt() { build_.WaitBuilt(); }

  // Its share of a build's read (see index_build.h).
  int64_t LastToRead(int64_t table_last) const override;
  std::unique_ptr<IndexRead> BeginRead(unsigned parts, size_t slots) override;
  void PublishEmpty() override;
  IndexBuild& build() override { return build_; }

  // A row the receiver has inserted, before its commit.
  void Record(const StoredFieldRow& stored) override {
    Record(MatchRowOf(stored.rowid, stored.row));
  }
  void Record(const MatchRow& row);
  // The rows recorded since the last call were committed (true), or rolled
  // back (false) and are taken back out.
  void Settle(bool committed) override;

  // True once Build has read the table.
  bool ready() const { return ready_.load(std::memory_order_acquire); }
  DirectoryState State() const;

  // The stretches of rowids up to `last_rowid` that hold every row of
  // `key`, in ascending order; rows of other matches may lie inside them.
  // Empty when the match has no rows; nothing while the directory is not
  // ready or when it dropped the match.
  std::optional<std::vector<RowidStretch>> Stretches(const MatchKey& key,
                                                     int64_t last_rowid) const override;

  // One page of the list, newest (largest last rowid) first; nothing while
  // not ready. It holds fewer than the limit, with a next cursor, when it
  // looked at page_scan matches before finding them all.
  std::optional<MatchPage> Page(const MatchPageQuery& query) const;
  // Every match held, newest first; nothing while not ready.
  std::optional<std::vector<MatchSummary>> List() const;
  // One match; nothing when unknown or while not ready.
  std::optional<MatchSummary> Find(const MatchKey& key) const;
  // Whether `key` may have been dropped (and is then read from the table).
  bool MayHaveDropped(const MatchKey& key) const;

  // Identities dropped to stay within the limits, each time counted.
  const metrics::Counter& dropped_total() const { return dropped_total_; }

  // Bytes the entries take, about.
  size_t MemoryBytes() const;
  // Match identities held.
  size_t MatchCount() const;
  // Match identities whose last row's stored time is `since` (a stored time
  // text or a prefix of one) or later. It walks the list from the newest
  // and stops at the first match that ended before: rows are stored in
  // arrival order, which is the order of their times while the clock does
  // not step back.
  size_t CountEndedSince(std::string_view since) const;

 private:
  using Entries = std::unordered_map<MatchKey, MatchEntry, MatchKeyHash>;
  // The entries in the list's order: by last rowid (the key breaks ties
  // left by a bad table), pointing at the map's nodes, which never move.
  using OrderKey = std::pair<int64_t, MatchKey>;
  using Order = std::map<OrderKey, const Entries::value_type*>;
  // An entry as it was before the open batch first touched it.
  struct Undo {
    MatchKey key;
    std::optional<MatchEntry> before;  // its state without the deltas; nothing: it was new
    size_t deltas_size = 0;            // the deltas then were a prefix of today's,
    bool deltas_copied = false;        // unless they were copied into `before`
  };

  class BuildRead;

  void Publish(Entries built) EXCLUDES(mutex_);
  static void MergeAll(Entries& into, Entries& later);

  void Remember(const MatchKey& key, MatchEntry* entry, int64_t rowid) REQUIRES(mutex_);
  void TakeBack() REQUIRES(mutex_);
  // Drops identities while more than the limits allow, fewest rows first.
  void DropPastLimits() REQUIRES(mutex_);
  void Drop(Entries::iterator at) REQUIRES(mutex_);
  // Moves `held` in the order after its last rowid was `old_last` (nothing:
  // it is new).
  void Reorder(std::optional<int64_t> old_last, const Entries::value_type& held) REQUIRES(mutex_);
  static MatchSummary Summarize(const MatchKey& key, const MatchEntry& entry);

  const DirectoryLimits limits_;
  mutable kestrand::SharedMutex mutex_;
  // Rows recorded while Build reads (all after the rows it reads), then
  // every row held once it is done.
  Entries entries_ GUARDED_BY(mutex_);
  Order order_ GUARDED_BY(mutex_);
  // The deltas' bytes over all entries.
  size_t row_list_bytes_ GUARDED_BY(mutex_) = 0;
  std::vector<Undo> undo_ GUARDED_BY(mutex_);
  // The open batch's keys, to find whether an entry has its undo already.
  std::unordered_map<MatchKey, size_t, MatchKeyHash> undo_index_ GUARDED_BY(mutex_);
  // The build merged entries while a batch was open: its undo no longer
  // fits them, so a rollback drops the batch's identities instead.
  bool undo_stale_ GUARDED_BY(mutex_) = false;
  DroppedMatches dropped_ GUARDED_BY(mutex_);
  metrics::Counter dropped_total_;
  std::optional<int64_t> first_recorded_ GUARDED_BY(mutex_);  // the lowest rowid recorded

  std::atomic<bool> ready_{false};
  // Last: its thread reads into the members above, so it goes first.
  IndexBuild build_;
};

}  // namespace fieldindex
