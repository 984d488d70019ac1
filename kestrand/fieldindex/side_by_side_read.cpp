#include "kestrand/fieldindex/side_by_side_read.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "kestrand/base/mutex.h"
#include "kestrand/fieldindex/index_build.h"

namespace fieldindex {
namespace {

// Which windows are read and which taken, between the reading threads and
// the taking one. mutex_ guards all of it.
class WindowQueue {
 public:
  explicit WindowQueue(size_t slots) : slots_(slots) {}

  // Waits until window `window` may be read (its slot was taken); false
  // when the read ends first.
  bool WaitTurn(uint64_t window) {
    kestrand::MutexLock lock(mutex_);
    changed_.Wait(mutex_, [&]() REQUIRES(mutex_) { return ended_ || window < taken_ + slots_; });
    return !ended_;
  }
  void Read(uint64_t window) {
    kestrand::MutexLock lock(mutex_);
    read_.push_back(window);
    changed_.SignalAll();
  }
  // Waits until window `window` is read; false when the read ends first.
  bool WaitRead(uint64_t window) {
    kestrand::MutexLock lock(mutex_);
    changed_.Wait(mutex_, [&]() REQUIRES(mutex_) {
      return ended_ || std::find(read_.begin(), read_.end(), window) != read_.end();
    });
    if (ended_) return false;
    read_.erase(std::find(read_.begin(), read_.end(), window));
    return true;
  }
  void Taken(uint64_t window) {
    kestrand::MutexLock lock(mutex_);
    taken_ = window + 1;
    changed_.SignalAll();
  }
  // Ends the read: with `error` when it is not OK (the first one is kept).
  void End(kestrand::Status error) {
    kestrand::MutexLock lock(mutex_);
    if (error_.ok()) error_ = std::move(error);
    ended_ = true;
    changed_.SignalAll();
  }
  kestrand::Status error() {
    kestrand::MutexLock lock(mutex_);
    return error_;
  }

 private:
  const size_t slots_;
  kestrand::Mutex mutex_;
  kestrand::CondVar changed_;
  uint64_t taken_ GUARDED_BY(mutex_) = 0;          // windows below it are taken
  std::vector<uint64_t> read_ GUARDED_BY(mutex_);  // read, not yet taken: a few
  bool ended_ GUARDED_BY(mutex_) = false;
  kestrand::Status error_ GUARDED_BY(mutex_);
};

}  // namespace

unsigned BuildThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxBuildThreads);
}

kestrand::Status ReadSideBySide(db::Database& database, const SideBySideRead& read,
                                const std::atomic<bool>& stopping) {
  if (read.last <= read.after) return kestrand::Status();
  const uint64_t span = static_cast<uint64_t>(read.last) - static_cast<uint64_t>(read.after);
  const uint64_t width =
      std::max<uint64_t>(static_cast<uint64_t>(kBuildWindow), span / kMaxBuildWindows + 1);
  const uint64_t windows = (span + width - 1) / width;
  const unsigned parts = std::max(read.parts, 1u);
  const size_t slots = SideBySideSlots(parts);
  WindowQueue queue(slots);

  const auto read_part = [&](unsigned part) {
    kestrand::Result<db::Connection> connection = database.Acquire();
    if (!connection.ok()) return queue.End(connection.status());
    kestrand::Result<db::Statement> rows = connection->Prepare(read.select);
    if (!rows.ok()) return queue.End(rows.status());
    for (uint64_t window = part; window < windows; window += parts) {
      if (!queue.WaitTurn(window)) return;
      const int64_t after =
          static_cast<int64_t>(static_cast<uint64_t>(read.after) + window * width);
      const int64_t last = window + 1 == windows
                               ? read.last
                               : static_cast<int64_t>(static_cast<uint64_t>(after) + width);
      const size_t slot = window % slots;
      const kestrand::Status status =
          ReadRowWindows(*rows, after, last, stopping,
                         [&](const db::Statement& row) { read.on_row(part, slot, row); });
      if (!status.ok()) return queue.End(status);
      queue.Read(window);
    }
  };
  std::vector<std::thread> readers;
  for (unsigned part = 0; part < parts; ++part) readers.emplace_back(read_part, part);
  for (uint64_t window = 0; window < windows; ++window) {
    if (!queue.WaitRead(window)) break;
    if (stopping.load(std::memory_order_relaxed)) break;
    read.in_order(window % slots);
    queue.Taken(window);
  }
  queue.End(kestrand::Status());
  for (std::thread& reader : readers) reader.join();
  return queue.error();
}

}  // namespace fieldindex
