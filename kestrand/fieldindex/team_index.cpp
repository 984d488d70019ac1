#include "kestrand/fieldindex/team_index.h"

#include <algorithm>
#include <mutex>

#include "kestrand/base/diag_log.h"

namespace fieldindex {

// The team index's share of a read: the reading threads decode each
// window's status reports into the window's slot; the table takes the
// slots in rowid order, since a station's link and a match's entries
// follow its reports in order across any window's edge.
class TeamIndex::BuildRead : public IndexRead {
 public:
  BuildRead(TeamIndex& index, size_t slots)
      : index_(index), table_(index.limits_.table), slots_(slots) {}

  void Row(unsigned /*part*/, size_t slot, const db::Statement& rows) override {
    std::optional<TeamReport> report = ReadTeamReport(rows);
    if (report) slots_[slot].push_back(std::move(*report));
  }
  void InOrder(size_t slot) override {
    for (const TeamReport& report : slots_[slot]) {
      table_.Apply(report);
      if (const size_t dropped = table_.DropPastLimits()) index_.dropped_total_.Add(dropped);
    }
    slots_[slot].clear();
  }
  void Publish() override { index_.Publish(std::move(table_)); }

 private:
  TeamIndex& index_;
  TeamTable table_;                             // the taking thread's
  std::vector<std::vector<TeamReport>> slots_;  // each window's reports, decoded
};

void TeamIndex::Build(db::Database& database) { build_.Start(database, {this}); }

int64_t TeamIndex::LastToRead(int64_t table_last) const {
  kestrand::ReaderLock lock(mutex_);
  return first_settled_ ? std::min(table_last, *first_settled_ - 1) : table_last;
}

std::unique_ptr<IndexRead> TeamIndex::BeginRead(unsigned /*parts*/, size_t slots) {
  return std::make_unique<BuildRead>(*this, slots);
}

void TeamIndex::PublishEmpty() { Publish(TeamTable(limits_.table)); }

void TeamIndex::Publish(TeamTable built) {
  {
    kestrand::WriterLock lock(mutex_);
    if (early_overflowed_) {
      // The lambda runs here, under the lock; a pointer, since the analysis
      // checks a lambda's body as if it ran on its own.
      const DroppedMatches* dropped = &early_dropped_;
      built.DropMatches([dropped](const MatchKey& match) { return dropped->MayHold(match); });
    }
    for (const TeamReport& report : early_) built.Apply(report);
    early_.clear();
    early_.shrink_to_fit();
    table_ = std::move(built);
    if (const size_t dropped = table_.DropPastLimits()) dropped_total_.Add(dropped);
    ready_.store(true, std::memory_order_release);
  }
  build_.Built();
}

void TeamIndex::Record(const StoredFieldRow& stored) {
  std::optional<TeamReport> report = ReadTeamReport(stored);
  if (report) batch_.push_back(std::move(*report));
}

void TeamIndex::Settle(bool committed) {
  if (!committed || batch_.empty()) {
    batch_.clear();
    return;
  }
  {
    kestrand::WriterLock lock(mutex_);
    if (!first_settled_) first_settled_ = batch_.front().rowid;
    for (TeamReport& report : batch_) {
      if (early_overflowed_ && early_dropped_.MayHold(report.match)) continue;
      if (ready()) {
        table_.Apply(report);
      } else if (early_.size() < limits_.max_early_reports) {
        early_.push_back(std::move(report));
      } else {
        // The build would take this match in without these reports.
        early_dropped_.Add(report.match);
        early_overflowed_ = true;
        table_.DropMatch(report.match);
      }
    }
    if (ready()) {
      if (const size_t dropped = table_.DropPastLimits()) dropped_total_.Add(dropped);
    }
  }
  batch_.clear();
}

std::optional<TeamListPage> TeamIndex::List(size_t limit, const std::optional<std::string>& after,
                                            std::string_view contains) const {
  kestrand::ReaderLock lock(mutex_);
  if (!ready()) return std::nullopt;
  return table_.List(limit, after, contains);
}

TeamHistory TeamIndex::Matches(std::string_view team) const {
  kestrand::ReaderLock lock(mutex_);
  if (!ready()) return TeamHistory{};
  std::optional<std::vector<TeamMatch>> matches = table_.Matches(team, kMaxTeamHistory);
  if (!matches) return TeamHistory{.state = TeamHistory::State::kUnknown, .matches = {}};
  return TeamHistory{.state = TeamHistory::State::kFound, .matches = std::move(*matches)};
}

std::array<std::vector<std::string>, k4field::kTeamCount> TeamIndex::NamesOf(
    const MatchKey& match) const {
  kestrand::ReaderLock lock(mutex_);
  return table_.NamesOf(match);
}

size_t TeamIndex::MemoryBytes() const {
  kestrand::ReaderLock lock(mutex_);
  return table_.MemoryBytes() + early_.capacity() * sizeof(TeamReport);
}

size_t TeamIndex::EntryCount() const {
  kestrand::ReaderLock lock(mutex_);
  return table_.entry_count();
}

}  // namespace fieldindex
