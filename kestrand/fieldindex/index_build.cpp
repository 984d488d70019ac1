/*
 * Fills the indexes from the stored rows on a background thread and tries again after a failure.
 * Start reads the rowid bounds and either publishes empty indexes at once or starts Loop, which
 * calls ReadIndexes until a try succeeds or the build is stopped. A try reads the rows once for
 * all the indexes, and publishes them only after the whole read. One build can lead the builds of
 * other indexes: it marks them as led before its thread starts and passes its failures on to them.
 */
#include "kestrand/fieldindex/index_build.h"

#include <algorithm>
#include <utility>

#include "kestrand/base/diag_log.h"
#include "kestrand/fieldindex/side_by_side_read.h"

namespace fieldindex {
namespace {

// Two subqueries: each alone is a seek to one end of the table.
constexpr std::string_view kRowidBoundsStatement =
    "SELECT (SELECT min(rowid) FROM k4comm), (SELECT max(rowid) FROM k4comm)";

// Only status reports carry teams; only integers can be match numbers.
constexpr std::string_view kBuildStatement =
    "SELECT rowid, match_round, match_instance, match_num, fieldset_id, field_id, "
    "dir = 'R', timestamp, data, typeof(match_round) = 'integer' AND "
    "typeof(match_instance) = 'integer' AND typeof(match_num) = 'integer' "
    "FROM k4comm WHERE rowid > ? AND rowid <= ? ORDER BY rowid LIMIT ?";

}  // namespace

kestrand::Result<std::optional<RowidBounds>> ReadRowidBounds(db::Database& database) {
  using Bounds = kestrand::Result<std::optional<RowidBounds>>;
  kestrand::Result<db::Connection> connection = database.Acquire();
  if (!connection.ok()) return connection.status();
  kestrand::Result<db::Statement> bounds = connection->Prepare(kRowidBoundsStatement);
  if (!bounds.ok()) return bounds.status();
  kestrand::Result<db::Step> step = bounds->Next();
  if (!step.ok()) return step.status();
  // Over an empty table min and max still give one row, holding nulls, so the null check is what
  // finds the table empty.
  if (*step == db::Step::kDone || bounds->ColumnIsNull(0)) return Bounds::Ok(std::nullopt);
  return Bounds::Ok(RowidBounds{bounds->ColumnInt64(0), bounds->ColumnInt64(1)});
}

kestrand::Status ReadRowWindows(db::Statement& rows, int64_t after, int64_t last,
                                const std::atomic<bool>& stopping,
                                const std::function<void(const db::Statement&)>& on_row) {
  bool more = after < last;
  while (more && !stopping.load(std::memory_order_relaxed)) {
    kestrand::Status bound = rows.BindInt64(1, after);
    if (bound.ok()) bound = rows.BindInt64(2, last);
    if (bound.ok()) bound = rows.BindInt64(3, kBuildWindow);
    if (!bound.ok()) return bound;
    int64_t read = 0;
    for (;;) {
      kestrand::Result<db::Step> step = rows.Next();
      if (!step.ok()) return step.status();
      if (*step == db::Step::kDone) break;
      ++read;
      // The next window starts after the last row actually read, so gaps between rowids cost
      // nothing and no row comes twice.
      after = rows.ColumnInt64(0);
      on_row(rows);
    }
    rows.Reset();                 // lets the receiver commit between windows
    // If exactly 8192 rows were left, one more window runs and reads none.
    more = read == kBuildWindow;  // fewer: the range is read to its end
  }
  // Also OK when `stopping` cut the loop short, so a caller that needs the whole range must look
  // at the flag itself.
  return kestrand::Status();
}

IndexBuild::~IndexBuild() {
  {
    // Loop tests stopping_ and goes to sleep under this mutex, so setting the flag under it means
    // the signal cannot fall between the two and be missed.
    kestrand::MutexLock lock(mutex_);
    stopping_.store(true, std::memory_order_relaxed);
    changed_.SignalAll();
  }
  // Joined after the lock is released: the thread takes mutex_ itself before it ends, and would
  // otherwise deadlock with this.
  if (thread_.joinable()) thread_.join();
}

kestrand::Status ReadIndexes(const std::string& path, std::optional<int64_t> last_rowid,
                             const std::atomic<bool>& stopping,
                             const std::vector<RowReadIndex*>& indexes) {
  // Connections of its own, each used by one thread only.
  db::DatabaseOptions options;
  options.serialized = false;
  kestrand::Result<std::unique_ptr<db::Database>> database = db::Database::Open(path, options);
  if (!database.ok()) return database.status();
  const kestrand::Result<std::optional<RowidBounds>> bounds = ReadRowidBounds(**database);
  if (!bounds.ok()) return bounds.status();
  // For an empty table `first` is 0 and each last is -1: the range after -1 up to -1 holds no
  // rowid.
  const int64_t first = bounds->has_value() ? (*bounds)->first : 0;
  const int64_t table_last = last_rowid.value_or(bounds->has_value() ? (*bounds)->last : 0);

  const unsigned parts = BuildThreads();
  const size_t slots = SideBySideSlots(parts);
  std::vector<int64_t> lasts;
  std::vector<std::unique_ptr<IndexRead>> reads;
  int64_t read_last = first - 1;  // nothing to read
  for (RowReadIndex* index : indexes) {
    // Each index has its own end. If one needs rows up to 900 and another up to 1000, the read
    // goes to 1000 and the first is handed nothing past 900.
    lasts.push_back(bounds->has_value() ? index->LastToRead(table_last) : first - 1);
    read_last = std::max(read_last, lasts.back());
    reads.push_back(index->BeginRead(parts, slots));
  }
  const kestrand::Status read =
      ReadSideBySide(**database,
                     SideBySideRead{kBuildStatement, first - 1, read_last, parts,
                                    [&](unsigned part, size_t slot, const db::Statement& row) {
                                      const int64_t rowid = row.ColumnInt64(kRowidColumn);
                                      for (size_t i = 0; i < reads.size(); ++i) {
                                        if (rowid <= lasts[i]) reads[i]->Row(part, slot, row);
                                      }
                                    },
                                    [&](size_t slot) {
                                      for (const std::unique_ptr<IndexRead>& index_read : reads)
                                        index_read->InOrder(slot);
                                    }},
                     stopping);
  if (!read.ok()) return read;
  // A read that was stopped may be partial without being an error; publishing it would pass it off
  // as complete.
  if (stopping.load(std::memory_order_relaxed)) return kestrand::Status();
  for (const std::unique_ptr<IndexRead>& index_read : reads) index_read->Publish();
  return kestrand::Status();
}

void IndexBuild::Start(db::Database& database, std::vector<RowReadIndex*> indexes) {
  const kestrand::Result<std::optional<RowidBounds>> bounds = ReadRowidBounds(database);
  std::optional<int64_t> last_rowid;
  // If the bounds could not be read, last_rowid stays unset and the thread reads them itself, with
  // its retries.
  if (bounds.ok()) {
    if (!bounds->has_value()) {
      for (RowReadIndex* index : indexes) index->PublishEmpty();
      if (std::find_if(indexes.begin(), indexes.end(), [this](RowReadIndex* index) {
            return &index->build() == this;
          }) == indexes.end()) {
        Built();
      }
      return;
    }
    last_rowid = (*bounds)->last;
  }
  for (RowReadIndex* index : indexes) {
    IndexBuild& other = index->build();
    if (&other == this) continue;
    // Must come before the thread starts: a led build has no thread of its own, so without led_
    // its WaitBuilt would return at once.
    kestrand::MutexLock lock(other.mutex_);
    other.led_ = true;
  }
  thread_ = std::thread([this, path = database.path(), last_rowid, indexes = std::move(indexes)] {
    Loop(path, last_rowid, indexes);
  });
}

void IndexBuild::WaitBuilt() {
  kestrand::MutexLock lock(mutex_);
  // With no leader and no thread nothing would ever signal, so the wait ends at once. A failed try
  // ends it too, so returning does not mean built.
  changed_.Wait(mutex_,
                [this]() REQUIRES(mutex_) { return tried_ || (!led_ && !thread_.joinable()); });
}

void IndexBuild::Built() {
  kestrand::MutexLock lock(mutex_);
  tried_ = true;
  error_.clear();
  changed_.SignalAll();
}

IndexBuild::Progress IndexBuild::progress() const {
  kestrand::MutexLock lock(mutex_);
  return Progress{error_, retry_at_};
}

void IndexBuild::Failed(const std::string& error, std::chrono::steady_clock::time_point retry_at) {
  kestrand::MutexLock lock(mutex_);
  tried_ = true;
  error_ = error;
  retry_at_ = retry_at;
  changed_.SignalAll();
}

void IndexBuild::Loop(const std::string& path, std::optional<int64_t> last_rowid,
                      const std::vector<RowReadIndex*>& indexes) {
  std::chrono::milliseconds wait = retry_.first;
  std::string last_error;
  while (!stopping_.load(std::memory_order_relaxed)) {
    const kestrand::Status tried = ReadIndexes(path, last_rowid, stopping_, indexes);
    if (tried.ok()) {
      Built();
      return;
    }
    // Logged only when the error differs from the last one, so a lasting failure does not fill the
    // log while the tries go on.
    if (tried.error() != last_error) {
      diag::Logf("%s: %s; reading the field log again in %lld ms", name_.c_str(),
                 tried.error().c_str(), static_cast<long long>(wait.count()));
      last_error = tried.error();
    }
    const auto retry_at = std::chrono::steady_clock::now() + wait;
    // Done before mutex_ is taken, so this thread never holds the locks of two builds at once.
    for (RowReadIndex* index : indexes) {
      if (&index->build() != this) index->build().Failed(tried.error(), retry_at);
    }
    kestrand::MutexLock lock(mutex_);
    tried_ = true;
    error_ = tried.error();
    retry_at_ = retry_at;
    changed_.SignalAll();
    // The wait releases mutex_ while it sleeps, and the destructor's signal ends it early.
    changed_.WaitFor(mutex_, wait, [this] { return stopping_.load(std::memory_order_relaxed); });
    // With the default retry times the waits are 1, 2, 4, 8, 16 and 32 s, then 60 s each time.
    wait = std::min(wait * 2, retry_.longest);
    last_rowid.reset();  // the receiver has stored rows since: read the bounds again
  }
}

}  // namespace fieldindex
