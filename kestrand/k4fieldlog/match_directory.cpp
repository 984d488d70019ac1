#include "kestrand/k4fieldlog/match_directory.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>

#include "kestrand/base/diag_log.h"

namespace k4fieldlog {
namespace {

// Rows one statement of the build reads: a few milliseconds, so the
// receiver's commits find a gap between any two reads.
constexpr int64_t kBuildWindow = 8192;

// Two rowids this close apart share a stretch: reading the few rows of
// other matches between them costs less than a seek of its own.
constexpr uint64_t kStretchGap = 8;

// Two subqueries: each alone is a seek to one end of the table.
constexpr std::string_view kRowidBoundsStatement =
    "SELECT (SELECT min(rowid) FROM k4comm), (SELECT max(rowid) FROM k4comm)";
// Threads the build reads with at most: start-up has the machine to itself.
constexpr unsigned kMaxBuildThreads = 4;
constexpr std::string_view kBuildStatement =
    "SELECT rowid, match_round, match_instance, match_num, "
    "fieldset_id, field_id, dir = 'R', timestamp FROM k4comm "
    "WHERE rowid > ? AND rowid <= ? ORDER BY rowid LIMIT ?";

void AppendVarint(std::vector<uint8_t>& bytes, uint64_t value) {
  while (value >= 0x80) {
    bytes.push_back(static_cast<uint8_t>(value) | 0x80);
    value >>= 7;
  }
  bytes.push_back(static_cast<uint8_t>(value));
}

// Calls `visit` with each rowid of an entry, ascending, while it returns true.
void ForEachRowid(int64_t first_rowid, const std::vector<uint8_t>& deltas,
                  const std::function<bool(int64_t)>& visit) {
  uint64_t rowid = static_cast<uint64_t>(first_rowid);
  if (!visit(first_rowid)) return;
  uint64_t delta = 0;
  int shift = 0;
  for (const uint8_t byte : deltas) {
    delta |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte & 0x80) {
      shift += 7;
      continue;
    }
    rowid += delta;  // wraps like the int64 sum it stands for
    if (!visit(static_cast<int64_t>(rowid))) return;
    delta = 0;
    shift = 0;
  }
}

std::vector<int64_t> Rowids(int64_t first_rowid, const std::vector<uint8_t>& deltas) {
  std::vector<int64_t> rowids;
  ForEachRowid(first_rowid, deltas, [&](int64_t rowid) {
    rowids.push_back(rowid);
    return true;
  });
  return rowids;
}

// The differences between ascending rowids, as varints.
std::vector<uint8_t> Deltas(const std::vector<int64_t>& rowids) {
  std::vector<uint8_t> deltas;
  for (size_t i = 1; i < rowids.size(); ++i) {
    AppendVarint(deltas,
                 static_cast<uint64_t>(rowids[i]) - static_cast<uint64_t>(rowids[i - 1]));
  }
  return deltas;
}

void AddField(std::vector<FieldKey>& fields, FieldKey field_key) {
  const auto at = std::lower_bound(fields.begin(), fields.end(), field_key);
  if (at == fields.end() || *at != field_key) fields.insert(at, field_key);
}

size_t StringHeapBytes(const std::string& text) {
  return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

}  // namespace

size_t MatchDirectory::KeyHash::operator()(const MatchKey& key) const {
  const std::hash<int64_t> hash;
  size_t h = hash(key.round);
  h = h * 1000003u ^ hash(key.instance);
  return h * 1000003u ^ hash(key.num);
}

MatchDirectory::~MatchDirectory() {
  stopping_.store(true, std::memory_order_relaxed);
  WaitBuilt();
}

void MatchDirectory::Build(db::Database& database) {
  const auto fail = [](const std::string& error) {
    diag::Logf("match directory: %s", error.c_str());
  };
  kestrand::Result<db::Connection> connection = database.Acquire();
  if (!connection.ok()) return fail(connection.error());
  kestrand::Result<db::Statement> bounds = connection->Prepare(kRowidBoundsStatement);
  if (!bounds.ok()) return fail(bounds.error());
  kestrand::Result<db::Step> step = bounds->Next();
  if (!step.ok()) return fail(step.error());
  if (*step == db::Step::kDone || bounds->ColumnIsNull(0)) {  // an empty table
    ready_.store(true, std::memory_order_release);
    return;
  }
  const int64_t first_rowid = bounds->ColumnInt64(0);
  const int64_t last_rowid = bounds->ColumnInt64(1);
  build_thread_ = std::thread([this, path = database.path(), first_rowid, last_rowid] {
    ReadTable(path, first_rowid, last_rowid);
  });
}

void MatchDirectory::WaitBuilt() {
  if (build_thread_.joinable()) build_thread_.join();
}

void MatchDirectory::ReadTable(const std::string& path, int64_t first_rowid, int64_t last_rowid) {
  // Connections of its own, each used by one thread only.
  db::DatabaseOptions options;
  options.serialized = false;
  kestrand::Result<std::unique_ptr<db::Database>> database = db::Database::Open(path, options);
  if (!database.ok()) return diag::Logf("match directory: %s", database.error().c_str());

  // The rowids split into consecutive parts, read side by side.
  const unsigned threads =
      std::clamp(std::thread::hardware_concurrency(), 1u, kMaxBuildThreads);
  const uint64_t span = static_cast<uint64_t>(last_rowid) - static_cast<uint64_t>(first_rowid);
  std::vector<int64_t> ends;  // part i: rowids after ends[i] up to ends[i + 1]
  ends.push_back(first_rowid - 1);
  for (unsigned i = 1; i < threads; ++i) {
    ends.push_back(static_cast<int64_t>(static_cast<uint64_t>(first_rowid) + span / threads * i));
  }
  ends.push_back(last_rowid);
  std::vector<Entries> parts(threads);
  std::vector<std::string> errors(threads);
  std::vector<std::thread> readers;
  for (unsigned i = 1; i < threads; ++i) {
    readers.emplace_back([&, i] { errors[i] = ReadRange(**database, ends[i], ends[i + 1], parts[i]); });
  }
  errors[0] = ReadRange(**database, ends[0], ends[1], parts[0]);
  for (std::thread& reader : readers) reader.join();
  for (const std::string& error : errors) {
    if (!error.empty()) return diag::Logf("match directory: %s", error.c_str());
  }
  if (stopping_.load(std::memory_order_relaxed)) return;

  Entries& built = parts[0];
  for (unsigned i = 1; i < threads; ++i) MergeAll(built, parts[i]);
  kestrand::WriterLock lock(mutex_);
  // What the receiver recorded meanwhile lies after the rows just read.
  MergeAll(built, entries_);
  for (auto& [key, entry] : built) entry.deltas.shrink_to_fit();
  entries_.swap(built);
  ready_.store(true, std::memory_order_release);
}

std::string MatchDirectory::ReadRange(db::Database& database, int64_t after, int64_t last_rowid,
                                      Entries& entries) const {
  kestrand::Result<db::Connection> connection = database.Acquire();
  if (!connection.ok()) return connection.error();
  kestrand::Result<db::Statement> rows = connection->Prepare(kBuildStatement);
  if (!rows.ok()) return rows.error();
  bool more = after < last_rowid;
  while (more && !stopping_.load(std::memory_order_relaxed)) {
    kestrand::Status bound = rows->BindInt64(1, after);
    if (bound.ok()) bound = rows->BindInt64(2, last_rowid);
    if (bound.ok()) bound = rows->BindInt64(3, kBuildWindow);
    if (!bound.ok()) return bound.error();
    int64_t read = 0;
    for (;;) {
      kestrand::Result<db::Step> step = rows->Next();
      if (!step.ok()) return step.error();
      if (*step == db::Step::kDone) break;
      ++read;
      after = rows->ColumnInt64(0);
      // Only integers can equal the integers an export binds.
      if (!rows->ColumnIsInteger(1) || !rows->ColumnIsInteger(2) || !rows->ColumnIsInteger(3)) {
        continue;
      }
      MatchRow row;
      row.rowid = after;
      row.key = MatchKey{rows->ColumnInt64(1), rows->ColumnInt64(2), rows->ColumnInt64(3)};
      // Each ID as the byte the datagram carried, whatever was stored.
      row.field_key = MakeFieldKey(static_cast<uint8_t>(rows->ColumnInt64(4)),
                                   static_cast<uint8_t>(rows->ColumnInt64(5)));
      row.report = rows->ColumnInt64(6) == 1;
      row.timestamp = rows->ColumnText(7);
      Add(entries, row);
    }
    rows->Reset();  // lets the receiver commit between windows
    more = read == kBuildWindow;  // fewer: the range is read to its end
  }
  return "";
}

void MatchDirectory::MergeAll(Entries& into, Entries& later) {
  for (auto& [key, entry] : later) {
    auto [at, inserted] = into.try_emplace(key, std::move(entry));
    if (!inserted) Merge(at->second, std::move(entry));
  }
  later.clear();
}

void MatchDirectory::Record(const MatchRow& row) {
  kestrand::WriterLock lock(mutex_);
  Add(entries_, row);
}

void MatchDirectory::Add(Entries& entries, const MatchRow& row) {
  auto [at, inserted] = entries.try_emplace(row.key);
  Entry& entry = at->second;
  if (inserted) {
    entry.first_rowid = entry.last_rowid = row.rowid;
    entry.first_time = entry.last_time = std::string(row.timestamp);
  } else if (row.rowid > entry.last_rowid) {
    AppendVarint(entry.deltas,
                 static_cast<uint64_t>(row.rowid) - static_cast<uint64_t>(entry.last_rowid));
    entry.last_rowid = row.rowid;
    entry.last_time.assign(row.timestamp);  // in place: no allocation per row
  } else {
    // A row replayed after a failed commit, or a rowid below the last one:
    // rare, so the entry is decoded and encoded again.
    std::vector<int64_t> rowids = Rowids(entry.first_rowid, entry.deltas);
    const auto place = std::lower_bound(rowids.begin(), rowids.end(), row.rowid);
    if (place != rowids.end() && *place == row.rowid) return;  // recorded already
    rowids.insert(place, row.rowid);
    if (row.rowid < entry.first_rowid) entry.first_time.assign(row.timestamp);
    entry.first_rowid = rowids.front();
    entry.deltas = Deltas(rowids);
  }
  AddField(entry.fields, row.field_key);
  entry.rows += 1;
  entry.reports += row.report ? 1 : 0;
}

void MatchDirectory::Merge(Entry& into, Entry&& later) {
  if (later.first_rowid > into.last_rowid) {
    AppendVarint(into.deltas,
                 static_cast<uint64_t>(later.first_rowid) - static_cast<uint64_t>(into.last_rowid));
    into.deltas.insert(into.deltas.end(), later.deltas.begin(), later.deltas.end());
    into.last_rowid = later.last_rowid;
    into.last_time = std::move(later.last_time);
    into.rows += later.rows;
    into.reports += later.reports;
  } else {
    // Overlapping rowids (rows inserted below the table's last rowid):
    // merge the two lists; a rowid in both counts once.
    std::vector<int64_t> a = Rowids(into.first_rowid, into.deltas);
    const std::vector<int64_t> b = Rowids(later.first_rowid, later.deltas);
    std::vector<int64_t> merged;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(merged));
    into.rows += later.rows - static_cast<int64_t>(a.size() + b.size() - merged.size());
    into.reports += later.reports;
    if (later.first_rowid < into.first_rowid) into.first_time = std::move(later.first_time);
    if (later.last_rowid > into.last_rowid) into.last_time = std::move(later.last_time);
    into.first_rowid = merged.front();
    into.last_rowid = merged.back();
    into.deltas = Deltas(merged);
  }
  for (const FieldKey field : later.fields) AddField(into.fields, field);
}

std::optional<std::vector<RowidStretch>> MatchDirectory::Stretches(const MatchKey& key,
                                                                   int64_t last_rowid) const {
  kestrand::ReaderLock lock(mutex_);
  if (!ready()) return std::nullopt;
  std::vector<RowidStretch> stretches;
  const auto at = entries_.find(key);
  if (at == entries_.end()) return stretches;
  ForEachRowid(at->second.first_rowid, at->second.deltas, [&](int64_t rowid) {
    if (rowid > last_rowid) return false;
    if (!stretches.empty() && static_cast<uint64_t>(rowid) -
                                      static_cast<uint64_t>(stretches.back().last) <=
                                  kStretchGap) {
      stretches.back().last = rowid;
    } else {
      stretches.push_back(RowidStretch{rowid, rowid});
    }
    return true;
  });
  return stretches;
}

MatchSummary MatchDirectory::Summarize(const MatchKey& key, const Entry& entry) {
  return MatchSummary{key,          entry.fields, entry.first_time,  entry.last_time,
                      entry.reports, entry.rows,  entry.last_rowid};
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

size_t MatchDirectory::MatchCount() const {
  kestrand::ReaderLock lock(mutex_);
  return entries_.size();
}

size_t MatchDirectory::MemoryBytes() const {
  kestrand::ReaderLock lock(mutex_);
  // A node of the map: the pair, the next pointer and the cached hash.
  constexpr size_t kNodeBytes = sizeof(Entries::value_type) + 2 * sizeof(void*);
  size_t bytes = entries_.bucket_count() * sizeof(void*);
  for (const auto& [key, entry] : entries_) {
    bytes += kNodeBytes + entry.deltas.capacity() + entry.fields.capacity() * sizeof(FieldKey) +
             StringHeapBytes(entry.first_time) + StringHeapBytes(entry.last_time);
  }
  return bytes;
}

}  // namespace k4fieldlog
