#include "kestrand/fieldindex/team_index.h"

#include <algorithm>
#include <mutex>

#include "kestrand/base/diag_log.h"

namespace fieldindex {
namespace {

// Only status reports carry teams; only integers can be match numbers.
constexpr std::string_view kBuildStatement =
    "SELECT rowid, match_round, match_instance, match_num, fieldset_id, field_id, "
    "dir = 'R', timestamp, data, typeof(match_round) = 'integer' AND "
    "typeof(match_instance) = 'integer' AND typeof(match_num) = 'integer' "
    "FROM k4comm WHERE rowid > ? AND rowid <= ? ORDER BY rowid LIMIT ?";

}  // namespace

void TeamIndex::Build(db::Database& database) {
  build_.Start(
      database, [this] { Publish(TeamTable(limits_.table)); },
      [this](const std::string& path, std::optional<int64_t> last_rowid) {
        return ReadTable(path, last_rowid);
      });
}

kestrand::Status TeamIndex::ReadTable(const std::string& path,
                                      std::optional<int64_t> last_rowid) {
  db::DatabaseOptions options;
  options.serialized = false;  // one thread uses it
  kestrand::Result<std::unique_ptr<db::Database>> database = db::Database::Open(path, options);
  if (!database.ok()) return database.status();
  if (!last_rowid) {
    const kestrand::Result<std::optional<RowidBounds>> bounds = ReadRowidBounds(**database);
    if (!bounds.ok()) return bounds.status();
    last_rowid = bounds->has_value() ? (*bounds)->last : 0;
  }
  int64_t last = *last_rowid;
  {
    kestrand::ReaderLock lock(mutex_);
    if (first_settled_) last = std::min(last, *first_settled_ - 1);
  }

  kestrand::Result<db::Connection> connection = (*database)->Acquire();
  if (!connection.ok()) return connection.status();
  TeamTable built(limits_.table);
  const kestrand::Status read = ReadRowWindows(
      *connection, kBuildStatement, 0, last, build_.stopping(), [&](const db::Statement& rows) {
        if (rows.ColumnInt64(9) != 1) return;
        const MatchKey key{rows.ColumnInt64(1), rows.ColumnInt64(2), rows.ColumnInt64(3)};
        // Each ID as the byte the datagram carried, whatever was stored.
        const FieldKey field = MakeFieldKey(static_cast<uint8_t>(rows.ColumnInt64(4)),
                                            static_cast<uint8_t>(rows.ColumnInt64(5)));
        const std::string_view payload = rows.ColumnBlob(8);
        const std::optional<TeamReport> report = ReadTeamReport(
            rows.ColumnInt64(0), key, field, rows.ColumnInt64(6) == 1, rows.ColumnText(7),
            std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
        if (!report) return;
        built.Apply(*report);
        if (const size_t dropped = built.DropPastLimits()) dropped_total_.Add(dropped);
      });
  if (!read.ok()) return read;
  if (build_.stopping().load(std::memory_order_relaxed)) return kestrand::Status();
  Publish(std::move(built));
  return kestrand::Status();
}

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
