// The resident memory of a process, from /proc/<pid>/status, and a sampler
// that records it over time.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace loadkit {

// VmRSS (now) and VmHWM (peak since start) in KiB; -1 when the process is
// gone or the line is missing.
int64_t ResidentKiB(pid_t pid);
int64_t PeakResidentKiB(pid_t pid);

// Samples VmRSS of `pid` every `interval` on a thread of its own until
// Stop. Threads: the sampling thread appends under `mutex_`; readers copy.
class MemorySampler {
 public:
  MemorySampler(pid_t pid, std::chrono::milliseconds interval);
  ~MemorySampler();
  MemorySampler(const MemorySampler&) = delete;
  MemorySampler& operator=(const MemorySampler&) = delete;

  void Stop();
  // Every sample so far, in KiB, oldest first.
  std::vector<int64_t> Samples() const;

 private:
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<int64_t> samples_;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace loadkit
