/*
 * Reads memory figures from /proc status lines, and samples the resident one on a thread that runs
 * until Stop joins it.
 */
#include "tests/loadkit/process_memory.h"

#include <fstream>
#include <string>

namespace loadkit {
namespace {

int64_t StatusKiB(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon keeps a longer key from matching. stoll skips the blanks and stops before the
    // unit: "VmRSS:  1234 kB" gives 1234.
    if (line.starts_with(key + ":")) return std::stoll(line.substr(key.size() + 1));
  }
  return -1;
}

}  // namespace

int64_t ResidentKiB(pid_t pid) { return StatusKiB(pid, "VmRSS"); }
int64_t PeakResidentKiB(pid_t pid) { return StatusKiB(pid, "VmHWM"); }

MemorySampler::MemorySampler(pid_t pid, std::chrono::milliseconds interval)
    : thread_([this, pid, interval] {
        while (!stopping_.load()) {
          const int64_t kib = ResidentKiB(pid);
          // A failed reading is -1 and is left out of the samples.
          if (kib >= 0) {
            std::lock_guard lock(mutex_);
            samples_.push_back(kib);
          }
          std::this_thread::sleep_for(interval);
        }
      }) {}

MemorySampler::~MemorySampler() { Stop(); }

void MemorySampler::Stop() {
  stopping_ = true;
  // False on a second call, so the destructor may follow an explicit Stop.
  if (thread_.joinable()) thread_.join();
}

std::vector<int64_t> MemorySampler::Samples() const {
  std::lock_guard lock(mutex_);
  return samples_;
}

}  // namespace loadkit
