// A monotonically increasing count, bumped on intake paths.
//
// One relaxed atomic add per event and no lock: a scrape may read a count a
// moment old, never a torn one. Each counter has a cache line of its own, so
// threads that bump neighbouring counters do not slow each other down.
//
// Threads: Add from any thread, value from any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace metrics {

inline constexpr size_t kCacheLineBytes = 64;

class alignas(kCacheLineBytes) Counter {
 public:
  void Add(uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
  uint64_t value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> value_{0};
};

}  // namespace metrics
