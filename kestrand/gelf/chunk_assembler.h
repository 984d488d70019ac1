// Reassembly of chunked GELF messages.
//
// A chunk set has as many places as the count of its first chunk; it is
// complete when that many different sequence numbers have arrived, and its
// payloads are then joined in sequence order. Repeated chunks are ignored.
// A set still incomplete `expiry` after its first chunk is dropped without a
// report. Everything held is bounded: chunks per message and bytes per
// message (a chunk over one of these is an error and its set is dropped),
// pending sets and pending bytes. When a new set or a chunk finds no room
// within the last two, the oldest incomplete sets are dropped to make room:
// a flood of sets that are never finished then costs only its own oldest
// sets, never the newer messages of well-behaved senders.
//
// Threads: any worker thread; `mutex_` guards every member below it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrand/base/mutex.h"
#include "kestrand/base/status.h"
#include "kestrand/gelf/gelf_stats.h"

namespace gelf {

struct ChunkLimits {
  size_t max_chunks = 128;                     // per message
  size_t max_message_bytes = 8 * 1024 * 1024;  // joined payloads of one message
  size_t max_pending_sets = 1000;
  size_t max_pending_bytes = 32 * 1024 * 1024;  // all pending payloads together
  std::chrono::milliseconds expiry{5000};
};

class ChunkAssembler {
 public:
  using Clock = std::chrono::steady_clock;

  // Incomplete sets that an Add dropped to make room, oldest first.
  struct Dropped {
    std::vector<uint64_t> ids;  // as the chunks carry them (bytes 2 to 9, memcpy'd)
    std::string reason;         // the limit that needed the room
  };

  // `stats`, when given, counts the sets and chunks dropped; it must
  // outlive the assembler.
  explicit ChunkAssembler(ChunkLimits limits = {}, GelfStats* stats = nullptr)
      : limits_(limits), stats_(stats) {}

  // Adds one chunk datagram (magic included). Returns the joined message
  // when this chunk completes its set, nothing while the set is incomplete
  // or the chunk is a repeat, and an error for a chunk that cannot be used
  // ("invalid seqNum(3) with seqCount(2)", or a per-message limit). Older
  // sets dropped to make room are listed in `dropped` when given.
  kestrand::Result<std::optional<std::string>> Add(std::string_view chunk, Clock::time_point now,
                                                   Dropped* dropped = nullptr);

  size_t pending_sets() const;
  size_t pending_bytes() const;

 private:
  struct ChunkSet {
    Clock::time_point first_seen;
    size_t count = 0;
    size_t received = 0;
    size_t bytes = 0;
    std::vector<std::optional<std::string>> parts;
  };

  void ExpireLocked(Clock::time_point now) REQUIRES(mutex_);
  void DropLocked(std::unordered_map<uint64_t, ChunkSet>::iterator set) REQUIRES(mutex_);
  // Drops the oldest incomplete set other than `keep`; false when there is
  // none.
  bool DropOldestLocked(uint64_t keep, Dropped* dropped) REQUIRES(mutex_);
  // Forgets the age entries of sets that completed or were dropped. Run
  // when the entries reach twice the set limit, so they stay bounded
  // however fast sets complete, at an amortised constant cost per set.
  void PruneCompletedLocked() REQUIRES(mutex_);

  // Counts one drop in `counter` of the stats, if any.
  void Count(metrics::Counter GelfStats::*counter) const {
    if (stats_ != nullptr) (stats_->*counter).Add();
  }

  const ChunkLimits limits_;
  GelfStats* const stats_;
  mutable kestrand::Mutex mutex_;
  std::unordered_map<uint64_t, ChunkSet> sets_ GUARDED_BY(mutex_);
  // Sets by first chunk time, oldest first, for expiry. Entries of sets
  // that have gone stay until expiry or the next prune.
  std::deque<std::pair<Clock::time_point, uint64_t>> by_age_ GUARDED_BY(mutex_);
  size_t pending_bytes_ GUARDED_BY(mutex_) = 0;
};

}  // namespace gelf
