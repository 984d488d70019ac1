// The incident index: every incident (incident.h) of the field log, found
// by the problem rules (problems/) in the stored status reports, kept in
// memory for /api/incidents, the day's summary, the live feed and the
// metrics. Built at start-up in the one read of the table the other
// indexes share, then kept by the receiver as a stored-row listener: a
// batch's reports are held apart until Settle says it was committed, so a
// rolled-back batch leaves no incident. A clock starts fieldSilent while no
// row arrives: every clock_interval it looks for a field of a running match
// whose last report is more than the rule's time old.
//
// The rules follow each field's reports in rowid order, one match at a
// time: a report of another match ends what the field's last match left
// open at that match's last report (a field silence at this report).
//
// Its memory is bounded (IncidentLimits): past max_incidents it drops the
// incidents of the matches with the fewest reports first, so a flood of
// one- and two-datagram identities cannot push a tournament's incidents
// out.
//
// Threads: Record and Settle from the receiver thread; the build on threads
// of its own; the clock on its own; the queries from request threads;
// TakeChanges from one thread (the live feed). One reader-writer lock
// guards the incidents and the rules' state.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kestrand/base/mutex.h"
#include "kestrand/fieldindex/field_log_names.h"
#include "kestrand/fieldindex/incident.h"
#include "kestrand/fieldindex/incident_table.h"
#include "kestrand/fieldindex/index_build.h"
#include "kestrand/fieldindex/match_page.h"
#include "kestrand/fieldindex/team_report.h"

namespace fieldindex {

// A tournament day finds some thousands; each takes about 150 bytes.
inline constexpr size_t kMaxIncidents = 100000;
// Changes the live feed has not taken yet, at most; older ones are dropped
// (the feed is live; the list keeps them).
inline constexpr size_t kMaxPendingChanges = 20000;
// Reports settled while the build reads, at most; past it their incidents
// are missed (and counted as dropped).
inline constexpr size_t kMaxEarlyIncidentReports = 200000;

struct IncidentLimits {
  size_t max_incidents = kMaxIncidents;
  size_t max_pending_changes = kMaxPendingChanges;
  size_t max_early_reports = kMaxEarlyIncidentReports;
  // How often the clock looks for silent fields; zero: no clock (tests call
  // CheckSilence themselves).
  std::chrono::milliseconds clock_interval{100};
  std::chrono::milliseconds first_retry{1000};
  std::chrono::milliseconds longest_retry{60000};
};

class IncidentIndex : public StoredRowListener, public RowReadIndex {
 public:
  explicit IncidentIndex(IncidentLimits limits = {});
  ~IncidentIndex() override;
  IncidentIndex(const IncidentIndex&) = delete;
  IncidentIndex& operator=(const IncidentIndex&) = delete;

  // Reads the table alone (FieldIndexes reads it for every index at once).
  void Build(db::Database& database);
  void WaitBuilt() { build_.WaitBuilt(); }

  // Its share of a build's read (see index_build.h).
  int64_t LastToRead(int64_t table_last) const override;
  std::unique_ptr<IndexRead> BeginRead(unsigned parts, size_t slots) override;
  void PublishEmpty() override;
  IndexBuild& build() override { return build_; }

  void Record(const StoredFieldRow& stored) override;
  void Settle(bool committed) override;

  bool ready() const { return ready_.load(std::memory_order_acquire); }
  // Ready or not, and while not why (as the match directory says it).
  DirectoryState State() const;

  // Newest first (by start, then id), those `filter` admits after
  // `before`, at most `limit`; nothing while not ready.
  std::optional<IncidentPage> List(const IncidentFilter& filter, size_t limit,
                                   const std::optional<IncidentCursor>& before) const;
  // The incidents that started on `day` ("YYYY-MM-DD", the stored time's
  // date); nothing while not ready.
  std::optional<DaySummary> Summary(std::string_view day) const;
  // Only its counts, cheaper; nothing while not ready.
  std::optional<DayCounts> Count(std::string_view day) const;

  // The incidents that started or ended since the last call, each as it is
  // now, in the order it happened (one caller: the live feed).
  std::vector<Incident> TakeChanges();

  // The clock's check at `now_wall_ms` (local wall-clock digits counted as
  // UTC, as logtime::WallClockMillis counts stored times): starts
  // fieldSilent for each field of a running match whose last report is
  // older than the rule allows.
  void CheckSilence(int64_t now_wall_ms);

  // Incidents taken in since start (the build's among them), and those
  // ongoing now, by kind.
  std::array<uint64_t, problems::kProblemKinds> started_total() const;
  std::array<uint64_t, problems::kProblemKinds> ongoing() const;
  // Incidents dropped to stay within the limits.
  uint64_t dropped_total() const;
  size_t MemoryBytes() const;
  size_t size() const;

 private:
  class BuildRead;

  void Publish(IncidentTable built) EXCLUDES(mutex_);
  void RunClock();

  const IncidentLimits limits_;
  mutable kestrand::SharedMutex mutex_;
  IncidentTable table_ GUARDED_BY(mutex_);
  // Reports settled before the build was done, in rowid order, and how
  // many did not fit.
  std::vector<TeamReport> early_ GUARDED_BY(mutex_);
  uint64_t early_dropped_ GUARDED_BY(mutex_) = 0;
  std::optional<int64_t> first_settled_ GUARDED_BY(mutex_);  // the lowest rowid taken in

  std::vector<TeamReport> batch_;  // receiver thread: recorded, not yet settled

  std::atomic<bool> ready_{false};
  kestrand::Mutex clock_mutex_;
  kestrand::CondVar clock_wake_;
  bool stopping_ GUARDED_BY(clock_mutex_) = false;
  std::thread clock_;
  // Last: its threads read into the members above, so it goes first.
  IndexBuild build_;
};

// The local wall-clock time now, as IncidentIndex::CheckSilence takes it.
int64_t WallClockNowMillis();

}  // namespace fieldindex
