// A client that fetches pages in a loop on a thread of its own, each on a
// fresh connection with a deadline, and records how long each took: a
// browser refreshing a page, or a probe that the UI still answers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loadkit {

// Threads: the loop thread records under `mutex_`; the rest copy.
class PageLoop {
 public:
  // Fetches `targets` in turn from 127.0.0.1:`port`, `pause` apart, until
  // Stop. A fetch that gets no 200 reply within `deadline` is a failure.
  PageLoop(uint16_t port, std::vector<std::string> targets, std::chrono::milliseconds pause,
           std::chrono::milliseconds deadline);
  ~PageLoop();
  PageLoop(const PageLoop&) = delete;
  PageLoop& operator=(const PageLoop&) = delete;

  void Stop();
  // Microseconds of every fetch that succeeded, in order.
  std::vector<int64_t> Latencies() const;
  uint64_t failures() const;
  // The first failures, as "<target>: <what went wrong>".
  std::vector<std::string> FailureTexts() const;

 private:
  void Run(uint16_t port, std::chrono::milliseconds pause, std::chrono::milliseconds deadline);

  const std::vector<std::string> targets_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<int64_t> latencies_;          // guarded by mutex_
  uint64_t failures_ = 0;                   // guarded by mutex_
  std::vector<std::string> failure_texts_;  // guarded by mutex_
  std::thread thread_;
};

// The value at `fraction` (0.5, 0.99, 1 for the maximum) of `values`; 0
// when there are none.
int64_t Percentile(std::vector<int64_t> values, double fraction);

}  // namespace loadkit
