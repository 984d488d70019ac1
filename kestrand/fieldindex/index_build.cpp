#include "kestrand/fieldindex/index_build.h"

#include <algorithm>
#include <utility>

#include "kestrand/base/diag_log.h"

namespace fieldindex {
namespace {

// Two subqueries: each alone is a seek to one end of the table.
constexpr std::string_view kRowidBoundsStatement =
    "SELECT (SELECT min(rowid) FROM k4comm), (SELECT max(rowid) FROM k4comm)";

}  // namespace

kestrand::Result<std::optional<RowidBounds>> ReadRowidBounds(db::Database& database) {
  using Bounds = kestrand::Result<std::optional<RowidBounds>>;
  kestrand::Result<db::Connection> connection = database.Acquire();
  if (!connection.ok()) return connection.status();
  kestrand::Result<db::Statement> bounds = connection->Prepare(kRowidBoundsStatement);
  if (!bounds.ok()) return bounds.status();
  kestrand::Result<db::Step> step = bounds->Next();
  if (!step.ok()) return step.status();
  if (*step == db::Step::kDone || bounds->ColumnIsNull(0)) return Bounds::Ok(std::nullopt);
  return Bounds::Ok(RowidBounds{bounds->ColumnInt64(0), bounds->ColumnInt64(1)});
}

kestrand::Status ReadRowWindows(db::Connection& connection, std::string_view select,
                                int64_t after, int64_t last, const std::atomic<bool>& stopping,
                                const std::function<void(const db::Statement&)>& on_row) {
  kestrand::Result<db::Statement> rows = connection.Prepare(select);
  if (!rows.ok()) return rows.status();
  bool more = after < last;
  while (more && !stopping.load(std::memory_order_relaxed)) {
    kestrand::Status bound = rows->BindInt64(1, after);
    if (bound.ok()) bound = rows->BindInt64(2, last);
    if (bound.ok()) bound = rows->BindInt64(3, kBuildWindow);
    if (!bound.ok()) return bound;
    int64_t read = 0;
    for (;;) {
      kestrand::Result<db::Step> step = rows->Next();
      if (!step.ok()) return step.status();
      if (*step == db::Step::kDone) break;
      ++read;
      after = rows->ColumnInt64(0);
      on_row(*rows);
    }
    rows->Reset();                // lets the receiver commit between windows
    more = read == kBuildWindow;  // fewer: the range is read to its end
  }
  return kestrand::Status();
}

IndexBuild::~IndexBuild() {
  {
    kestrand::MutexLock lock(mutex_);
    stopping_.store(true, std::memory_order_relaxed);
    changed_.SignalAll();
  }
  if (thread_.joinable()) thread_.join();
}

void IndexBuild::Start(db::Database& database, const std::function<void()>& publish_empty,
                       Try attempt) {
  const kestrand::Result<std::optional<RowidBounds>> bounds = ReadRowidBounds(database);
  std::optional<int64_t> last_rowid;
  if (bounds.ok()) {
    if (!bounds->has_value()) {
      publish_empty();
      return;
    }
    last_rowid = (*bounds)->last;
  }
  thread_ = std::thread([this, path = database.path(), last_rowid, attempt = std::move(attempt)] {
    Loop(path, last_rowid, attempt);
  });
}

void IndexBuild::WaitBuilt() {
  kestrand::MutexLock lock(mutex_);
  changed_.Wait(mutex_, [this]() REQUIRES(mutex_) { return tried_ || !thread_.joinable(); });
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

void IndexBuild::Loop(const std::string& path, std::optional<int64_t> last_rowid,
                      const Try& attempt) {
  std::chrono::milliseconds wait = retry_.first;
  std::string last_error;
  while (!stopping_.load(std::memory_order_relaxed)) {
    const kestrand::Status tried = attempt(path, last_rowid);
    if (tried.ok()) return;
    if (tried.error() != last_error) {
      diag::Logf("%s: %s; reading the field log again in %lld ms", name_.c_str(),
                 tried.error().c_str(), static_cast<long long>(wait.count()));
      last_error = tried.error();
    }
    kestrand::MutexLock lock(mutex_);
    tried_ = true;
    error_ = tried.error();
    retry_at_ = std::chrono::steady_clock::now() + wait;
    changed_.SignalAll();
    changed_.WaitFor(mutex_, wait, [this] { return stopping_.load(std::memory_order_relaxed); });
    wait = std::min(wait * 2, retry_.longest);
    last_rowid.reset();  // the receiver has stored rows since: read the bounds again
  }
}

}  // namespace fieldindex
