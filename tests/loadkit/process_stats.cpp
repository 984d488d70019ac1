/*
 * Reads a process's memory and processor time from /proc, both on request and over time.
 * WaitUntilQuiet compares successive CpuMillis readings, while MemorySampler collects ResidentKiB
 * readings on its own thread until Stop joins it.
 */
#include "tests/loadkit/process_stats.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace loadkit {
namespace {

int64_t StatusKiB(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The number is parsed up to the unit: "VmRSS:  1234 kB" gives 1234.
    if (line.starts_with(key + ":")) return std::stoll(line.substr(key.size() + 1));
  }
  return -1;
}

}  // namespace

int64_t ResidentKiB(pid_t pid) { return StatusKiB(pid, "VmRSS"); }
int64_t PeakResidentKiB(pid_t pid) { return StatusKiB(pid, "VmHWM"); }

int64_t CpuMillis(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return -1;
  // Fields after the command name (which may hold spaces) start at ")".
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  // Both count clock ticks, not milliseconds.
  int64_t utime = 0, stime = 0;
  // state is field 3; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::stoll(field);
    if (index == 15) stime = std::stoll(field);
  }
  // Multiplying before dividing keeps fractions of a second: 250 ticks at 100 per second give 2500
  // ms.
  return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}

bool WaitUntilQuiet(pid_t pid, std::chrono::milliseconds window, std::chrono::milliseconds busy,
                    std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int quiet_windows = 0;
  int64_t before = CpuMillis(pid);
  // The bound is checked between windows, so the wait can overrun it by about one window.
  while (quiet_windows < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(window);
    const int64_t now = CpuMillis(pid);
    // One busy window starts the count again. Once the process is gone both readings are -1, so
    // the difference is 0 and the window counts as quiet for a positive `busy`.
    quiet_windows = now - before < busy.count() ? quiet_windows + 1 : 0;
    before = now;
  }
  return quiet_windows >= 2;
}

MemorySampler::MemorySampler(pid_t pid, std::chrono::milliseconds interval)
    : thread_([this, pid, interval] {
        while (!stopping_.load()) {
          const int64_t kib = ResidentKiB(pid);
          // Skips the -1 of a process that is gone.
          if (kib >= 0) {
            std::lock_guard lock(mutex_);
            samples_.push_back(kib);
          }
          std::this_thread::sleep_for(interval);
        }
      }) {}

MemorySampler::~MemorySampler() { Stop(); }

// Waits for the thread to finish its current sleep, up to one interval.
void MemorySampler::Stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<int64_t> MemorySampler::Samples() const {
  std::lock_guard lock(mutex_);
  return samples_;
}

}  // namespace loadkit
