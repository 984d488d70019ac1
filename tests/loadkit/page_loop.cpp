/*
 * Runs timed page fetches on a background thread and keeps the results for other threads to copy.
 * Run takes the targets in turn and files each reply as a latency or a failure until Stop sets the
 * flag and joins.
 */
#include "tests/loadkit/page_loop.h"

#include <algorithm>
#include <cmath>

#include "tests/loadkit/raw_http.h"

namespace loadkit {
namespace {

constexpr size_t kKeptFailureTexts = 10;
constexpr int kStatusOK = 200;

}  // namespace

// thread_ is declared last in the class, so the flag, mutex and result vectors exist before Run
// can touch them.
PageLoop::PageLoop(uint16_t port, std::vector<std::string> targets, std::chrono::milliseconds pause,
                   std::chrono::milliseconds deadline)
    : targets_(std::move(targets)),
      thread_([this, port, pause, deadline] { Run(port, pause, deadline); }) {}

PageLoop::~PageLoop() { Stop(); }

// Returns after the current fetch and pause have ended. The joinable test lets the destructor call
// it again after an explicit Stop.
void PageLoop::Stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void PageLoop::Run(uint16_t port, std::chrono::milliseconds pause,
                   std::chrono::milliseconds deadline) {
  for (size_t i = 0; !stopping_.load(); ++i) {
    // `targets_` must not be empty: the index is taken modulo its size.
    const std::string& target = targets_[i % targets_.size()];
    const auto start = std::chrono::steady_clock::now();
    const HttpReply reply = FetchWithin(port, target, deadline);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    {
      // Taken only after the fetch, so readers do not wait on the network.
      std::lock_guard lock(mutex_);
      if (reply.status == kStatusOK) {
        latencies_.push_back(took.count());
      } else {
        ++failures_;
        // Failures beyond this many are still counted, but their texts are dropped.
        if (failure_texts_.size() < kKeptFailureTexts) {
          failure_texts_.push_back(
              target + ": " +
              (reply.status != 0 ? "status " + std::to_string(reply.status) : reply.error));
        }
      }
    }
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
}

std::vector<int64_t> PageLoop::Latencies() const {
  std::lock_guard lock(mutex_);
  return latencies_;
}

uint64_t PageLoop::failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

std::vector<std::string> PageLoop::FailureTexts() const {
  std::lock_guard lock(mutex_);
  return failure_texts_;
}

int64_t Percentile(std::vector<int64_t> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Nearest rank: 5 values at 0.5 give ceil(2.5) = 3, the third smallest. The clamp keeps fraction
  // 0 at the first value.
  const auto rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

}  // namespace loadkit
