// A read of the stored rows split over threads that still hands its windows
// on in rowid order: window i of the range goes to thread i % parts, each
// thread reads its windows with a connection of its own, and the calling
// thread takes the windows in order as they are done. At most
// SideBySideSlots(parts) windows are read ahead of the one taken, so what
// waits in memory stays bounded however slow the taking is.
//
// Threads: ReadSideBySide runs `on_row` on the reading threads (each
// window's rows on one thread, in rowid order) and `in_order` on the
// calling thread; a window's rows are all read before it is taken, and its
// slot is not read into again until it was taken.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/db/statement.h"

namespace fieldindex {

// Threads a build reads with at most: start-up has the machine to itself.
inline constexpr unsigned kMaxBuildThreads = 4;
// Windows each reading thread may be ahead of the one taken.
inline constexpr size_t kWindowsAheadPerPart = 2;
// Windows a read splits into at most: a table with wide rowid gaps gets
// wider windows rather than millions of empty ones.
inline constexpr uint64_t kMaxBuildWindows = uint64_t{1} << 14;

// One thread per core, up to kMaxBuildThreads.
unsigned BuildThreads();

// The slots windows are read into: window i uses slot i % slots.
constexpr size_t SideBySideSlots(unsigned parts) { return parts * kWindowsAheadPerPart; }

struct SideBySideRead {
  // Parameters: the rowid after which to read, the last rowid, the most
  // rows; column 0 the rowid; ORDER BY rowid LIMIT ?.
  std::string_view select;
  int64_t after = 0;  // the rows after this rowid
  int64_t last = 0;   // up to this one
  unsigned parts = 1;
  // Each row, on the thread of `part`, into window slot `slot`.
  std::function<void(unsigned part, size_t slot, const db::Statement& row)> on_row;
  // Each window once its rows are read, in rowid order, on the caller's
  // thread.
  std::function<void(size_t slot)> in_order;
};

// Reads as above from `database` (which hands out a connection per
// thread); the first error of any thread. Ends early once `stopping` is
// set.
kestrand::Status ReadSideBySide(db::Database& database, const SideBySideRead& read,
                                const std::atomic<bool>& stopping);

}  // namespace fieldindex
