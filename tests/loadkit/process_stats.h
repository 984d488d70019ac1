// What a process uses, from /proc/<pid>: resident memory (and a sampler
// that records it over time) and processor time.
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

// User and system processor time of every thread, in milliseconds; -1 when
// the process is gone.
int64_t CpuMillis(pid_t pid);

// Waits until `pid` has used less than `busy` of processor time in each of
// two `window`s in a row, or `bound` has passed; false then.
bool WaitUntilQuiet(pid_t pid, std::chrono::milliseconds window, std::chrono::milliseconds busy,
                    std::chrono::milliseconds bound);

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
