/*
 * Keeps each match's row list and summary in a hash map, with a second map, ordered by last rowid,
 * pointing at its nodes. Rows come in two ways: Record adds live ones behind an undo log that
 * Settle clears or plays back, and a build fills one map per thread, which Publish merges with
 * what was recorded meanwhile. Whatever changes an entry must keep the order and the byte total in
 * step with it. Queries share the reader lock.
 */
#include "kestrand/fieldindex/match_directory.h"

#include <algorithm>
#include <mutex>

#include "kestrand/base/diag_log.h"
#include "kestrand/fieldindex/bounded_table.h"
#include "kestrand/fieldindex/index_state.h"

namespace fieldindex {
namespace {

// Two rowids this close apart share a stretch: reading the few rows of
// other matches between them costs less than a seek of its own.
constexpr uint64_t kStretchGap = 8;

// A node of the map, about: the pair, the next pointer and the cached hash.
constexpr size_t kNodeBytes = sizeof(std::pair<const MatchKey, MatchEntry>) + 2 * sizeof(void*);

}  // namespace

// The directory's share of a read: each reading thread's rows in entries
// of its own, joined in part order when the read is done (Merge joins
// entries whose rows interleave).
class MatchDirectory::BuildRead : public IndexRead {
 public:
  BuildRead(MatchDirectory& directory, unsigned parts) : directory_(directory), parts_(parts) {}

  void Row(unsigned part, size_t /*slot*/, const db::Statement& rows) override {
    if (rows.ColumnInt64(kIntegerKeyColumn) != 1) return;
    MatchRow row;
    row.rowid = rows.ColumnInt64(kRowidColumn);
    row.key = MatchKey{rows.ColumnInt64(kRoundColumn), rows.ColumnInt64(kInstanceColumn),
                       rows.ColumnInt64(kNumColumn)};
    // Each ID as the byte the datagram carried, whatever was stored.
    row.field_key = MakeFieldKey(static_cast<uint8_t>(rows.ColumnInt64(kFieldsetColumn)),
                                 static_cast<uint8_t>(rows.ColumnInt64(kFieldColumn)));
    row.report = rows.ColumnInt64(kIsReportColumn) == 1;
    row.timestamp = rows.ColumnText(kTimestampColumn);
    parts_[part][row.key].Add(row);
  }
  void InOrder(size_t /*slot*/) override {}
  void Publish() override {
    for (size_t i = 1; i < parts_.size(); ++i) MergeAll(parts_[0], parts_[i]);
    directory_.Publish(std::move(parts_[0]));
  }

 private:
  MatchDirectory& directory_;
  std::vector<Entries> parts_;  // part i: written by its thread only
};

void MatchDirectory::Build(db::Database& database) { build_.Start(database, {this}); }

int64_t MatchDirectory::LastToRead(int64_t table_last) const {
  kestrand::ReaderLock lock(mutex_);
  // Rows from the first recorded one on come in through Record, and reading them too would count
  // them twice: with the table ending at 8 and 6 recorded first, the build reads up to 5.
  return first_recorded_ ? std::min(table_last, *first_recorded_ - 1) : table_last;
}

std::unique_ptr<IndexRead> MatchDirectory::BeginRead(unsigned parts, size_t /*slots*/) {
  return std::make_unique<BuildRead>(*this, parts);
}

void MatchDirectory::PublishEmpty() { Publish({}); }

void MatchDirectory::MergeAll(Entries& into, Entries& later) {
  for (auto& [key, entry] : later) {
    // When the key is already there, try_emplace leaves `entry` unmoved, so it is still whole for
    // Merge.
    auto [at, inserted] = into.try_emplace(key, std::move(entry));
    if (!inserted) at->second.Merge(std::move(entry));
  }
  later.clear();
}

void MatchDirectory::Publish(Entries built) {
  {
    kestrand::WriterLock lock(mutex_);
    // An identity dropped while the build read lost rows recorded
    // meanwhile: what the build read of it is not all of it.
    for (auto at = built.begin(); at != built.end();) {
      at = dropped_.MayHold(at->first) ? built.erase(at) : std::next(at);
    }
    // What the receiver recorded meanwhile lies after the rows just read.
    MergeAll(built, entries_);
    row_list_bytes_ = 0;
    for (auto& [key, entry] : built) {
      entry.deltas.shrink_to_fit();
      row_list_bytes_ += entry.deltas.size();
    }
    entries_.swap(built);
    // The merge emptied entries_ and freed the nodes the order pointed at, so it is rebuilt from
    // those now held; the swap itself moves no node.
    order_.clear();
    for (const auto& held : entries_)
      order_.emplace(OrderKey{held.second.last_rowid, held.first}, &held);
    // The open batch's undo holds states from before this merge; putting one back would lose the
    // rows the build read.
    if (!undo_.empty()) undo_stale_ = true;
    // Set under the lock, so a query that holds it sees ready only together with the merged
    // entries.
    ready_.store(true, std::memory_order_release);
    DropPastLimits();
  }
  build_.Built();
}

void MatchDirectory::Record(const MatchRow& row) {
  kestrand::WriterLock lock(mutex_);
  if (!first_recorded_ || row.rowid < *first_recorded_) first_recorded_ = row.rowid;
  auto at = entries_.find(row.key);
  if (at == entries_.end()) {
    // A new entry would hold only the rows from here on, and Stretches would miss the older ones.
    if (dropped_.MayHold(row.key)) return;  // its rows are read from the table
    at = entries_.try_emplace(row.key).first;
    Remember(row.key, nullptr, row.rowid);
  } else {
    // Comes before Add, while the entry still shows its state without this row.
    Remember(row.key, &at->second, row.rowid);
  }
  MatchEntry& entry = at->second;
  // A fresh entry has no last rowid yet, which tells Reorder to insert it rather than move it.
  const std::optional<int64_t> old_last =
      entry.rows == 0 ? std::nullopt : std::optional<int64_t>(entry.last_rowid);
  const size_t deltas_before = entry.deltas.size();
  entry.Add(row);
  row_list_bytes_ += entry.deltas.size();
  row_list_bytes_ -= deltas_before;
  Reorder(old_last, *at);
}

void MatchDirectory::Reorder(std::optional<int64_t> old_last, const Entries::value_type& held) {
  const OrderKey now{held.second.last_rowid, held.first};
  if (!old_last) {
    order_.emplace(now, &held);
    return;
  }
  if (*old_last == now.first) return;
  // The same node under its new key: no allocation per row.
  Order::node_type node = order_.extract(OrderKey{*old_last, held.first});
  if (node.empty()) {
    order_.emplace(now, &held);
    return;
  }
  node.key() = now;
  order_.insert(std::move(node));
}

void MatchDirectory::Remember(const MatchKey& key, MatchEntry* entry, int64_t rowid) {
  // On the first touch the stored index is the place the undo takes at push_back; later touches
  // get that same index back.
  const auto [at, first_touch] = undo_index_.try_emplace(key, undo_.size());
  if (first_touch) {
    Undo undo{key, std::nullopt, 0, false};
    if (entry != nullptr) {
      // The deltas stay empty here: appending only lengthens the list, so its old size is enough
      // to cut it back, without copying a long list for each batch.
      undo.before = MatchEntry{entry->first_rowid, entry->last_rowid, {},
                               entry->fields,      entry->first_time, entry->last_time,
                               entry->reports,     entry->rows};
      undo.deltas_size = entry->deltas.size();
    }
    undo_.push_back(std::move(undo));
  }
  Undo& undo = undo_[at->second];
  // A row below the last one rewrites the deltas: keep them as they were.
  if (entry != nullptr && undo.before && !undo.deltas_copied && !entry->AppendsAt(rowid)) {
    // Say 10, 20 and 30 were held and the batch adds 40, then 15. Adding 40 only appended, so the
    // first deltas_size bytes are still the old list and are copied before Add works 15 in.
    undo.before->deltas.assign(entry->deltas.begin(),
                               entry->deltas.begin() + static_cast<ptrdiff_t>(undo.deltas_size));
    undo.deltas_copied = true;
  }
}

void MatchDirectory::Settle(bool committed) {
  kestrand::WriterLock lock(mutex_);
  if (!committed) TakeBack();
  undo_.clear();
  undo_index_.clear();
  undo_stale_ = false;
  if (committed) DropPastLimits();
}

void MatchDirectory::TakeBack() {
  for (Undo& undo : undo_) {
    const auto at = entries_.find(undo.key);
    if (at == entries_.end()) continue;  // dropped meanwhile
    if (undo_stale_) {
      // Remembered like any other drop, so later rows of this match are not recorded either.
      Drop(at);
      continue;
    }
    MatchEntry& entry = at->second;
    const int64_t old_last = entry.last_rowid;
    row_list_bytes_ -= entry.deltas.size();
    if (!undo.before) {
      order_.erase(OrderKey{old_last, undo.key});
      entries_.erase(at);
      continue;
    }
    if (!undo.deltas_copied) {
      // The batch only appended, so the present list cut to its old size is the old list: 10, 20,
      // 30, 40 becomes 10, 20, 30 again.
      undo.before->deltas = std::move(entry.deltas);
      undo.before->deltas.resize(undo.deltas_size);
    }
    entry = std::move(*undo.before);
    row_list_bytes_ += entry.deltas.size();
    Reorder(old_last, *at);
  }
}

void MatchDirectory::DropPastLimits() {
  if (entries_.size() <= limits_.max_matches && row_list_bytes_ <= limits_.max_row_list_bytes) {
    return;
  }
  const size_t keep_matches = KeepAfterDrop(limits_.max_matches);
  const size_t keep_bytes = KeepAfterDrop(limits_.max_row_list_bytes);
  // Silent once anything has been dropped, so a long flood does not fill the log.
  if (dropped_total_.value() == 0) {
    diag::Logf(
        "match directory: full at %zu match identities and %zu bytes of row lists; "
        "dropping those with the fewest rows, whose exports read the whole table",
        entries_.size(), row_list_bytes_);
  }
  std::vector<DropCandidate> candidates;
  candidates.reserve(entries_.size());
  for (const auto& [key, entry] : entries_) {
    candidates.push_back(DropCandidate{entry.rows, entry.last_rowid, key});
  }
  const size_t excess = entries_.size() > keep_matches ? entries_.size() - keep_matches : 0;
  for (const DropCandidate& candidate :
       DropOrder(std::move(candidates), excess, row_list_bytes_ <= keep_bytes)) {
    if (entries_.size() <= keep_matches && row_list_bytes_ <= keep_bytes) break;
    Drop(entries_.find(candidate.key));
  }
}

void MatchDirectory::Drop(Entries::iterator at) {
  dropped_.Add(at->first);
  dropped_total_.Add();
  row_list_bytes_ -= at->second.deltas.size();
  order_.erase(OrderKey{at->second.last_rowid, at->first});
  // Erased last, as the lines above read the key and last rowid through `at`.
  entries_.erase(at);
}

DirectoryState MatchDirectory::State() const {
  return IndexState(ready(), dropped_total_.value(), build_);
}

std::optional<std::vector<RowidStretch>> MatchDirectory::Stretches(const MatchKey& key,
                                                                   int64_t last_rowid) const {
  kestrand::ReaderLock lock(mutex_);
  if (!ready()) return std::nullopt;
  const auto at = entries_.find(key);
  if (at != entries_.end()) return at->second.Stretches(last_rowid, kStretchGap);
  // Nothing sends the reader to the whole table, while the empty list below says the match has no
  // rows, so a key that may have been dropped must not get that far.
  if (dropped_.MayHold(key)) return std::nullopt;
  return std::vector<RowidStretch>{};
}

MatchSummary MatchDirectory::Summarize(const MatchKey& key, const MatchEntry& entry) {
  return MatchSummary{key,           entry.fields, entry.first_time, entry.last_time,
                      entry.reports, entry.rows,   entry.last_rowid};
}

std::optional<MatchPage> MatchDirectory::Page(const MatchPageQuery& query) const {
  kestrand::ReaderLock lock(mutex_);
  if (!ready()) return std::nullopt;
  MatchPage page;
  if (query.limit == 0) return page;
  // Walks down from the cursor: every match below it, newest first.
  auto at =
      query.before
          ? order_.lower_bound(OrderKey{*query.before, MatchKey{INT64_MIN, INT64_MIN, INT64_MIN}})
          : order_.end();
  // With a cursor of 151, the smallest possible key puts `at` on the first match at 151 or later,
  // so the first step down lands below 151.
  size_t looked = 0;
  std::optional<int64_t> last_looked;
  while (at != order_.begin()) {
    --at;
    if (looked == limits_.page_scan) {
      // The cursor is the last match looked at, admitted or not: 30 looks down from 250 end at
      // 221, and the next page starts below it.
      page.next = last_looked;  // the rest on the next page
      break;
    }
    ++looked;
    const auto& [key, entry] = *at->second;
    if (query.Admits(key, entry.last_rowid, entry.fields)) {
      // A full page walks on until one more match is admitted, and only then sets this cursor. Of
      // 250 matches with a limit of 100, the page holds 250 to 151; meeting 150 sets the cursor to
      // 151, so 150 opens the next page.
      if (page.matches.size() == query.limit) {
        page.next = page.matches.back().last_rowid;
        break;
      }
      page.matches.push_back(Summarize(key, entry));
    }
    last_looked = entry.last_rowid;
  }
  return page;
}

std::optional<std::vector<MatchSummary>> MatchDirectory::List() const {
  kestrand::ReaderLock lock(mutex_);
  if (!ready()) return std::nullopt;
  std::vector<MatchSummary> list;
  list.reserve(entries_.size());
  for (const auto& [key, entry] : entries_) list.push_back(Summarize(key, entry));
  std::sort(list.begin(), list.end(), [](const MatchSummary& a, const MatchSummary& b) {
    return a.last_rowid > b.last_rowid;
  });
  return list;
}

std::optional<MatchSummary> MatchDirectory::Find(const MatchKey& key) const {
  kestrand::ReaderLock lock(mutex_);
  if (!ready()) return std::nullopt;
  const auto at = entries_.find(key);
  if (at == entries_.end()) return std::nullopt;
  return Summarize(key, at->second);
}

bool MatchDirectory::MayHaveDropped(const MatchKey& key) const {
  kestrand::ReaderLock lock(mutex_);
  return dropped_.MayHold(key);
}

size_t MatchDirectory::MatchCount() const {
  kestrand::ReaderLock lock(mutex_);
  return entries_.size();
}

size_t MatchDirectory::CountEndedSince(std::string_view since) const {
  kestrand::ReaderLock lock(mutex_);
  size_t count = 0;
  // Times compare as text, and a text sorts after its own prefix: for "2026-12-17 10" a match that
  // ended at "2026-12-17 10:00:00.000" counts, and one at "2026-12-17 09:59:59.000" ends the walk.
  for (auto at = order_.rbegin(); at != order_.rend() && at->second->second.last_time >= since;
       ++at) {
    ++count;
  }
  return count;
}

size_t MatchDirectory::MemoryBytes() const {
  kestrand::ReaderLock lock(mutex_);
  size_t bytes = entries_.bucket_count() * sizeof(void*) + dropped_.MemoryBytes();
  for (const auto& [key, entry] : entries_) bytes += kNodeBytes + entry.HeapBytes();
  return bytes;
}

}  // namespace fieldindex
