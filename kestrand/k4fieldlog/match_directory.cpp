// TEMPORARY STUB of the match directory, so the match pages link and run
// before the real directory lands; drop this file when it does.
//
// It keeps no entries: Build only notes the database, and every List or
// Find reads the whole table again (slow, but it always shows what is
// stored, without the receiver calling Record). Stretches answers nothing,
// so readers read the whole table as before.
#include "kestrand/k4fieldlog/match_directory.h"

#include <algorithm>
#include <functional>
#include <map>

#include "kestrand/base/diag_log.h"

namespace k4fieldlog {
namespace {

constexpr std::string_view kReadAllStatement =
    "SELECT rowid, match_round, match_instance, match_num, fieldset_id, field_id, dir, "
    "timestamp FROM k4comm ORDER BY rowid";
constexpr int64_t kFieldsPerSet = 256;

// The database each directory was built on; the header has no member for it.
kestrand::Mutex g_databases_mutex;
std::map<const MatchDirectory*, db::Database*> g_databases GUARDED_BY(g_databases_mutex);

db::Database* DatabaseOf(const MatchDirectory* directory) {
  kestrand::MutexLock lock(g_databases_mutex);
  auto it = g_databases.find(directory);
  return it == g_databases.end() ? nullptr : it->second;
}

// Hands every stored row to `add`; false (and the error logged) on failure.
bool ReadAllRows(db::Database& database, const std::function<void(const StoredRow&)>& add) {
  kestrand::Result<db::Connection> connection = database.Acquire();
  if (!connection.ok()) {
    diag::Logf("match directory: %s", connection.error().c_str());
    return false;
  }
  kestrand::Result<db::Statement> rows = connection->Prepare(kReadAllStatement);
  if (!rows.ok()) {
    diag::Logf("match directory: %s", rows.error().c_str());
    return false;
  }
  for (;;) {
    kestrand::Result<db::Step> step = rows->Next();
    if (!step.ok()) {
      diag::Logf("match directory: %s", step.error().c_str());
      return false;
    }
    if (*step == db::Step::kDone) return true;
    StoredRow row;
    row.rowid = rows->ColumnInt64(0);
    row.key = MatchKey{rows->ColumnInt64(1), rows->ColumnInt64(2), rows->ColumnInt64(3)};
    row.field_key = static_cast<uint16_t>(rows->ColumnInt64(4) * kFieldsPerSet + rows->ColumnInt64(5));
    row.report = rows->ColumnText(6) == "R";
    row.timestamp = rows->ColumnText(7);
    add(row);
  }
}

}  // namespace

size_t MatchDirectory::KeyHash::operator()(const MatchKey& key) const {
  const std::hash<int64_t> hash;
  return hash(key.round) ^ (hash(key.instance) << 1) ^ (hash(key.num) << 2);
}

MatchDirectory::~MatchDirectory() {
  kestrand::MutexLock lock(g_databases_mutex);
  g_databases.erase(this);
}

void MatchDirectory::Build(db::Database& database) {
  {
    kestrand::MutexLock lock(g_databases_mutex);
    g_databases[this] = &database;
  }
  ready_.store(true, std::memory_order_release);
}

void MatchDirectory::WaitBuilt() {}

void MatchDirectory::Record(const StoredRow&) {}

std::optional<std::vector<RowidStretch>> MatchDirectory::Stretches(const MatchKey&,
                                                                   int64_t) const {
  return std::nullopt;
}

void MatchDirectory::ReadTable(db::Database&, int64_t) {}

void MatchDirectory::Add(Entries& entries, const StoredRow& row) {
  auto [it, added] = entries.try_emplace(row.key);
  Entry& entry = it->second;
  if (added) {
    entry.first_rowid = row.rowid;
    entry.first_time = std::string(row.timestamp);
  }
  entry.last_rowid = row.rowid;
  entry.last_time = std::string(row.timestamp);
  ++entry.rows;
  if (row.report) ++entry.reports;
  auto at = std::lower_bound(entry.fields.begin(), entry.fields.end(), row.field_key);
  if (at == entry.fields.end() || *at != row.field_key) entry.fields.insert(at, row.field_key);
}

MatchSummary MatchDirectory::Summarize(const MatchKey& key, const Entry& entry) {
  return MatchSummary{key,         entry.fields,  entry.first_time,    entry.last_time,
                      entry.reports, entry.rows, entry.last_rowid};
}

std::optional<std::vector<MatchSummary>> MatchDirectory::List() const {
  db::Database* database = DatabaseOf(this);
  if (!ready() || database == nullptr) return std::nullopt;
  Entries entries;
  if (!ReadAllRows(*database, [&entries](const StoredRow& row) { Add(entries, row); })) {
    return std::nullopt;
  }
  std::vector<MatchSummary> list;
  list.reserve(entries.size());
  for (const auto& [key, entry] : entries) list.push_back(Summarize(key, entry));
  std::sort(list.begin(), list.end(), [](const MatchSummary& a, const MatchSummary& b) {
    return a.last_rowid > b.last_rowid;
  });
  return list;
}

std::optional<MatchSummary> MatchDirectory::Find(const MatchKey& key) const {
  std::optional<std::vector<MatchSummary>> list = List();
  if (!list) return std::nullopt;
  for (MatchSummary& summary : *list) {
    if (summary.key == key) return std::move(summary);
  }
  return std::nullopt;
}

size_t MatchDirectory::MemoryBytes() const { return 0; }

}  // namespace k4fieldlog
