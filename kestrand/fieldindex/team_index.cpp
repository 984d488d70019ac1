#include "kestrand/fieldindex/team_index.h"

#include <algorithm>
#include <mutex>

#include "kestrand/base/diag_log.h"

namespace fieldindex {
namespace {

// Rows one statement of the build reads, so the receiver's commits find a
// gap between any two reads.
constexpr int64_t kBuildWindow = 8192;

constexpr std::string_view kLastRowidStatement = "SELECT max(rowid) FROM k4comm";
// Only status reports carry teams; only integers can be match numbers.
constexpr std::string_view kBuildStatement =
    "SELECT rowid, match_round, match_instance, match_num, fieldset_id, field_id, "
    "dir = 'R', timestamp, data, typeof(match_round) = 'integer' AND "
    "typeof(match_instance) = 'integer' AND typeof(match_num) = 'integer' "
    "FROM k4comm WHERE rowid > ? AND rowid <= ? ORDER BY rowid LIMIT ?";

// The table's last rowid; nothing for an empty table.
kestrand::Result<std::optional<int64_t>> ReadLastRowid(db::Database& database) {
  using Last = kestrand::Result<std::optional<int64_t>>;
  kestrand::Result<db::Connection> connection = database.Acquire();
  if (!connection.ok()) return Last::Error(connection.error());
  kestrand::Result<db::Statement> last = connection->Prepare(kLastRowidStatement);
  if (!last.ok()) return Last::Error(last.error());
  kestrand::Result<db::Step> step = last->Next();
  if (!step.ok()) return Last::Error(step.error());
  if (*step == db::Step::kDone || last->ColumnIsNull(0)) return Last::Ok(std::nullopt);
  return Last::Ok(last->ColumnInt64(0));
}

}  // namespace

TeamIndex::~TeamIndex() {
  {
    kestrand::MutexLock lock(build_mutex_);
    stopping_.store(true, std::memory_order_relaxed);
    build_changed_.SignalAll();
  }
  if (build_thread_.joinable()) build_thread_.join();
}

void TeamIndex::Build(db::Database& database) {
  // Read before the receiver starts: every later row comes through Record.
  const kestrand::Result<std::optional<int64_t>> last = ReadLastRowid(database);
  std::optional<int64_t> last_rowid;
  if (last.ok()) {
    if (!last->has_value()) {
      Publish(TeamTable(limits_.table));
      return;
    }
    last_rowid = **last;
  }
  build_thread_ =
      std::thread([this, path = database.path(), last_rowid] { BuildLoop(path, last_rowid); });
}

void TeamIndex::WaitBuilt() {
  kestrand::MutexLock lock(build_mutex_);
  build_changed_.Wait(build_mutex_, [this]() REQUIRES(build_mutex_) {
    return build_tried_ || !build_thread_.joinable();
  });
}

void TeamIndex::BuildLoop(const std::string& path, std::optional<int64_t> last_rowid) {
  std::chrono::milliseconds wait = limits_.first_retry;
  std::string last_error;
  while (!stopping_.load(std::memory_order_relaxed)) {
    const std::string error = ReadTable(path, last_rowid);
    if (error.empty()) return;
    if (error != last_error) {
      diag::Logf("team index: %s; reading the field log again in %lld ms", error.c_str(),
                 static_cast<long long>(wait.count()));
      last_error = error;
    }
    kestrand::MutexLock lock(build_mutex_);
    build_tried_ = true;
    build_changed_.SignalAll();
    build_changed_.WaitFor(build_mutex_, wait,
                           [this] { return stopping_.load(std::memory_order_relaxed); });
    wait = std::min(wait * 2, limits_.longest_retry);
    last_rowid.reset();  // rows were stored since: read the bound again
  }
}

std::string TeamIndex::ReadTable(const std::string& path, std::optional<int64_t> last_rowid) {
  db::DatabaseOptions options;
  options.serialized = false;  // one thread uses it
  kestrand::Result<std::unique_ptr<db::Database>> database = db::Database::Open(path, options);
  if (!database.ok()) return database.error();
  if (!last_rowid) {
    const kestrand::Result<std::optional<int64_t>> last = ReadLastRowid(**database);
    if (!last.ok()) return last.error();
    last_rowid = last->value_or(0);
  }
  int64_t last = *last_rowid;
  {
    kestrand::ReaderLock lock(mutex_);
    if (first_settled_) last = std::min(last, *first_settled_ - 1);
  }

  kestrand::Result<db::Connection> connection = (*database)->Acquire();
  if (!connection.ok()) return connection.error();
  kestrand::Result<db::Statement> rows = connection->Prepare(kBuildStatement);
  if (!rows.ok()) return rows.error();
  TeamTable built(limits_.table);
  int64_t after = 0;
  bool more = after < last;
  while (more && !stopping_.load(std::memory_order_relaxed)) {
    kestrand::Status bound = rows->BindInt64(1, after);
    if (bound.ok()) bound = rows->BindInt64(2, last);
    if (bound.ok()) bound = rows->BindInt64(3, kBuildWindow);
    if (!bound.ok()) return bound.error();
    int64_t read = 0;
    for (;;) {
      kestrand::Result<db::Step> step = rows->Next();
      if (!step.ok()) return step.error();
      if (*step == db::Step::kDone) break;
      ++read;
      after = rows->ColumnInt64(0);
      if (rows->ColumnInt64(9) != 1) continue;
      const MatchKey key{rows->ColumnInt64(1), rows->ColumnInt64(2), rows->ColumnInt64(3)};
      // Each ID as the byte the datagram carried, whatever was stored.
      const FieldKey field = MakeFieldKey(static_cast<uint8_t>(rows->ColumnInt64(4)),
                                          static_cast<uint8_t>(rows->ColumnInt64(5)));
      const std::string_view payload = rows->ColumnBlob(8);
      const std::optional<TeamReport> report = ReadTeamReport(
          after, key, field, rows->ColumnInt64(6) == 1, rows->ColumnText(7),
          std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
      if (!report) continue;
      built.Apply(*report);
      if (const size_t dropped = built.DropPastLimits()) dropped_total_.Add(dropped);
    }
    rows->Reset();                // lets the receiver commit between windows
    more = read == kBuildWindow;  // fewer: the range is read to its end
  }
  if (stopping_.load(std::memory_order_relaxed)) return "";
  Publish(std::move(built));
  return "";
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
  kestrand::MutexLock lock(build_mutex_);
  build_tried_ = true;
  build_changed_.SignalAll();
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

std::optional<std::optional<std::vector<TeamMatch>>> TeamIndex::Matches(
    std::string_view team) const {
  kestrand::ReaderLock lock(mutex_);
  if (!ready()) return std::nullopt;
  return table_.Matches(team, kMaxTeamHistory);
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
