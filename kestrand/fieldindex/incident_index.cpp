/*
 * Keeps one IncidentTable behind a reader-writer lock and feeds it from two sides: a build that
 * reads the stored rows, and the batches the receiver commits. The build fills a table of its own,
 * window by window in rowid order, while reports settled meanwhile wait in early_. Publish applies
 * those on top, swaps the table in and sets ready_, all under one writer lock, so Settle sends
 * each report to exactly one side. Until then the queries return nothing.
 */
#include "kestrand/fieldindex/incident_index.h"

#include <algorithm>

#include "kestrand/base/log_time.h"
#include "kestrand/base/stored_time.h"
#include "kestrand/fieldindex/index_state.h"

namespace fieldindex {

// The incident index's share of a read: the reading threads decode each
// window's status reports into the window's slot; the table takes the slots
// in rowid order, since the rules follow each field's reports in order.
class IncidentIndex::BuildRead : public IndexRead {
 public:
  BuildRead(IncidentIndex& index, size_t slots)
      : index_(index),
        table_(index.limits_.max_incidents, index.limits_.max_pending_changes),
        slots_(slots) {}

  // Takes no lock: slots_ never changes size after construction, and a window's rows go only to
  // its own slot. Rows that do not decode as a status report are passed over.
  void Row(unsigned /*part*/, size_t slot, const db::Statement& rows) override {
    std::optional<TeamReport> report = ReadTeamReport(rows);
    if (report) slots_[slot].push_back(std::move(*report));
  }
  void InOrder(size_t slot) override {
    for (const TeamReport& report : slots_[slot]) table_.Apply(report);
    slots_[slot].clear();
  }
  void Publish() override { index_.Publish(std::move(table_)); }

 private:
  IncidentIndex& index_;
  IncidentTable table_;                         // the taking thread's
  std::vector<std::vector<TeamReport>> slots_;  // each window's reports, decoded
};

IncidentIndex::IncidentIndex(IncidentLimits limits)
    : limits_(limits),
      table_(limits.max_incidents, limits.max_pending_changes),
      build_("incident index", {limits.first_retry, limits.longest_retry}) {
  if (limits_.clock_interval.count() > 0) clock_ = std::thread([this] { RunClock(); });
}

IncidentIndex::~IncidentIndex() {
  {
    // Set under clock_mutex_, so RunClock cannot test the flag, miss the signal and then sleep a
    // whole interval while join waits.
    kestrand::MutexLock lock(clock_mutex_);
    stopping_ = true;
  }
  clock_wake_.SignalAll();
  if (clock_.joinable()) clock_.join();
}

void IncidentIndex::Build(db::Database& database) { build_.Start(database, {this}); }

// Rows from first_settled_ on reach the table through early_, so the build stops just before them
// and no report is applied twice. With a table ending at rowid 120 and 101 settled first, it reads
// up to 100.
int64_t IncidentIndex::LastToRead(int64_t table_last) const {
  kestrand::ReaderLock lock(mutex_);
  return first_settled_ ? std::min(table_last, *first_settled_ - 1) : table_last;
}

std::unique_ptr<IndexRead> IncidentIndex::BeginRead(unsigned /*parts*/, size_t slots) {
  return std::make_unique<BuildRead>(*this, slots);
}

void IncidentIndex::PublishEmpty() {
  Publish(IncidentTable(limits_.max_incidents, limits_.max_pending_changes));
}

void IncidentIndex::Publish(IncidentTable built) {
  {
    kestrand::WriterLock lock(mutex_);
    // What happened while the build read is news to the live feed.
    built.KeepChanges();
    // These rows follow the last one the build read, so applying them after it keeps the rowid
    // order the rules need.
    for (const TeamReport& report : early_) built.Apply(report);
    early_.clear();
    early_.shrink_to_fit();
    table_ = std::move(built);
    ready_.store(true, std::memory_order_release);
  }
  build_.Built();
}

void IncidentIndex::Record(const StoredFieldRow& stored) {
  std::optional<TeamReport> report = ReadTeamReport(stored);
  if (report) batch_.push_back(std::move(*report));
}

void IncidentIndex::Settle(bool committed) {
  if (!committed || batch_.empty()) {
    batch_.clear();
    return;
  }
  {
    kestrand::WriterLock lock(mutex_);
    // Set by the first committed batch only; its front is the lowest rowid, as rows are recorded
    // in order.
    if (!first_settled_) first_settled_ = batch_.front().rowid;
    for (TeamReport& report : batch_) {
      if (ready()) {
        table_.Apply(report);
      } else if (early_.size() < limits_.max_early_reports) {
        early_.push_back(std::move(report));
      } else {
        ++early_dropped_;
      }
    }
  }
  batch_.clear();
}

DirectoryState IncidentIndex::State() const {
  // dropped_total takes mutex_ itself, so the lock must not be held here.
  return IndexState(ready(), dropped_total(), build_);
}

std::optional<IncidentPage> IncidentIndex::List(const IncidentFilter& filter, size_t limit,
                                                const std::optional<IncidentCursor>& before) const {
  kestrand::ReaderLock lock(mutex_);
  if (!ready()) return std::nullopt;
  // At least 1: the table's List reads the last incident of a full page, and a page of 0 would
  // have none.
  return table_.List(filter, std::max<size_t>(1, limit), before);
}

std::optional<DaySummary> IncidentIndex::Summary(std::string_view day) const {
  kestrand::ReaderLock lock(mutex_);
  if (!ready()) return std::nullopt;
  return table_.Summary(day);
}

std::optional<DayCounts> IncidentIndex::Count(std::string_view day) const {
  kestrand::ReaderLock lock(mutex_);
  if (!ready()) return std::nullopt;
  return table_.Count(day);
}

std::vector<Incident> IncidentIndex::TakeChanges() {
  kestrand::WriterLock lock(mutex_);
  return table_.TakeChanges();
}

void IncidentIndex::CheckSilence(int64_t now_wall_ms) {
  kestrand::WriterLock lock(mutex_);
  if (ready()) table_.CheckSilence(now_wall_ms);
}

void IncidentIndex::RunClock() {
  kestrand::MutexLock lock(clock_mutex_);
  while (!stopping_) {
    clock_wake_.WaitFor(clock_mutex_, limits_.clock_interval,
                        [this]() REQUIRES(clock_mutex_) { return stopping_; });
    if (stopping_) return;
    // Runs with clock_mutex_ held and takes mutex_ inside it; code holding mutex_ must therefore
    // not wait for clock_mutex_.
    CheckSilence(WallClockNowMillis());
  }
}

std::array<uint64_t, problems::kProblemKinds> IncidentIndex::started_total() const {
  kestrand::ReaderLock lock(mutex_);
  return table_.started_total();
}

std::array<uint64_t, problems::kProblemKinds> IncidentIndex::ongoing() const {
  kestrand::ReaderLock lock(mutex_);
  return table_.ongoing();
}

uint64_t IncidentIndex::dropped_total() const {
  kestrand::ReaderLock lock(mutex_);
  return table_.dropped_total() + early_dropped_;
}

size_t IncidentIndex::MemoryBytes() const {
  kestrand::ReaderLock lock(mutex_);
  return table_.MemoryBytes() + early_.capacity() * sizeof(TeamReport);
}

size_t IncidentIndex::size() const {
  kestrand::ReaderLock lock(mutex_);
  return table_.size();
}

int64_t WallClockNowMillis() {
  // Parsed like a stored time, so that it can be subtracted from the reports' times. If that
  // fails, 0 lies long before them and the gap comes out negative.
  const std::optional<logtime::StoredTime> now = logtime::ParseStoredTime(logtime::Now());
  return now ? logtime::WallClockMillis(*now) : 0;
}

}  // namespace fieldindex
