// The team index: the TeamTable of the whole field log, built at start-up
// by a read of the table (its reports decoded side by side on several
// threads, taken in rowid order on one; with the match directory's in the
// same read when FieldIndexes builds both) and kept current by the
// receiver, beside the match directory.
//
// The receiver hands each status report it inserts to Record before that
// row's commit; the index holds the batch's reports apart and takes them in
// only when Settle says the batch was committed, so a rolled-back batch
// leaves nothing behind (its replayed rows are recorded again). Reports
// settled while the build reads wait in a bounded queue and are taken in
// after the rows the build read; past that queue's bound their matches are
// left out, as dropped. Until the build is done the queries answer nothing.
//
// Threads: Record and Settle from the receiver thread; Build on a thread of
// its own; the queries from request threads, several at once. One
// reader-writer lock guards the table and the queue; the open batch is the
// receiver's alone.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kestrand/base/mutex.h"
#include "kestrand/db/database.h"
#include "kestrand/fieldindex/field_log_names.h"
#include "kestrand/fieldindex/index_build.h"
#include "kestrand/fieldindex/team_table.h"
#include "kestrand/metrics/counter.h"

namespace fieldindex {

// Reports settled while the build reads, at most: some minutes of a
// tournament's traffic, about 200 bytes each.
inline constexpr size_t kMaxEarlyTeamReports = 200000;

// A team's entries in one answer, at most.
inline constexpr size_t kMaxTeamHistory = 1000;

// A team's matches as the index can tell them.
struct TeamHistory {
  // kNotReady: the index is being built; kUnknown: no report it holds names
  // the team.
  enum class State { kNotReady, kUnknown, kFound };
  State state = State::kNotReady;
  std::vector<TeamMatch> matches;  // kFound only; see TeamTable
};

struct TeamIndexLimits {
  TeamTableLimits table;
  size_t max_early_reports = kMaxEarlyTeamReports;
  std::chrono::milliseconds first_retry{1000};
  std::chrono::milliseconds longest_retry{60000};
};

class TeamIndex : public StoredRowListener, public RowReadIndex {
 public:
  explicit TeamIndex(TeamIndexLimits limits = {})
      : limits_(limits),
        table_(limits.table),
        build_("team index", {limits.first_retry, limits.longest_retry}) {}
  TeamIndex(const TeamIndex&) = delete;
  TeamIndex& operator=(const TeamIndex&) = delete;

  // Reads the table's status reports on threads of its own (an empty table
  // makes the index ready at once); a failed read goes to the diagnostic
  // log once per new error and is tried again after a growing wait.
  void Build(db::Database& database);
  // Waits until the build is done or has failed at least once (tests).
  void WaitBuilt() { build_.WaitBuilt(); }

  // Its share of a build's read (see index_build.h).
  int64_t LastToRead(int64_t table_last) const override;
  std::unique_ptr<IndexRead> BeginRead(unsigned parts, size_t slots) override;
  void PublishEmpty() override;
  IndexBuild& build() override { return build_; }

  // A row the receiver has inserted, before its commit.
  void Record(const StoredFieldRow& stored) override;
  // The rows recorded since the last call were committed (true), or
  // rolled back (false) and are forgotten.
  void Settle(bool committed) override;

  bool ready() const { return ready_.load(std::memory_order_acquire); }

  // Nothing while not ready; see TeamTable.
  std::optional<TeamListPage> List(size_t limit, const std::optional<std::string>& after,
                                   std::string_view contains = {}) const;
  TeamHistory Matches(std::string_view team) const;
  std::array<std::vector<std::string>, k4field::kTeamCount> NamesOf(const MatchKey& match) const;

  // Matches dropped to stay within the limits, each time counted.
  const metrics::Counter& dropped_total() const { return dropped_total_; }
  size_t MemoryBytes() const;
  size_t EntryCount() const;

 private:
  class BuildRead;

  void Publish(TeamTable built) EXCLUDES(mutex_);

  const TeamIndexLimits limits_;
  mutable kestrand::SharedMutex mutex_;
  TeamTable table_ GUARDED_BY(mutex_);
  // Reports settled before the build was done, in rowid order.
  std::vector<TeamReport> early_ GUARDED_BY(mutex_);
  // Matches of reports past the early queue's bound.
  DroppedMatches early_dropped_ GUARDED_BY(mutex_);
  bool early_overflowed_ GUARDED_BY(mutex_) = false;
  std::optional<int64_t> first_settled_ GUARDED_BY(mutex_);  // the lowest rowid taken in
  metrics::Counter dropped_total_;

  std::vector<TeamReport> batch_;  // receiver thread: recorded, not yet settled

  std::atomic<bool> ready_{false};
  // Last: its thread reads into the members above, so it goes first.
  IndexBuild build_;
};

}  // namespace fieldindex
