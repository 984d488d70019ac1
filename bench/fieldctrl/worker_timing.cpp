// Timing of the radio field state driver's worker against the simulated
// bridge: drift against the 25 ms grid, tick jitter, and the CPU an idle
// worker costs. In Idle every tick writes, so each tick is seen as the time
// of its first request; in Disabled (no writes between blinks) only the CPU
// is measured.
//
// Usage: fieldctrl_worker_timing [seconds per phase, default 12]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "fielddrivers/crystal/linux/ZarnNetPosix.h"
#include "fielddrivers/crystal/linux/cp2103_bridge.h"
#include "tests/usbsim/usbsim.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration;

constexpr double kTickMs = 25.0;
constexpr size_t kDriftTick = 400;  // 10 s after the first tick
constexpr size_t kWindow = 40;      // ticks a median drift is taken over
constexpr double kDriftTargetMs = 2.0;
constexpr double kJitterTargetMs = 2.0;
constexpr double kIdleCpuTargetPercent = 1.0;
constexpr uint16_t kAutoOffIndex = 0x0609;  // SetAutoOff, the last write of an Idle tick
constexpr uint16_t kWriteLatch = 0x37E1;

double CpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

struct Load {
  double cpu_percent;
};

// Runs `seconds` with the worker in `state`, measuring the process's CPU
// (the calling thread only sleeps meanwhile).
Load Hold(ZarnNet& net, ZarnNet::FieldState state, double seconds) {
  net.SetState(state);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  usbsim::ClearEvents();
  const double cpu_before = CpuSeconds();
  const Clock::time_point begin = Clock::now();
  std::this_thread::sleep_for(duration<double>(seconds));
  const double wall = duration<double>(Clock::now() - begin).count();
  return {100.0 * (CpuSeconds() - cpu_before) / wall};
}

// Start time of each Idle tick: the first request after each SetAutoOff.
std::vector<Clock::time_point> TickTimes() {
  std::vector<Clock::time_point> ticks;
  bool tick_starts = true;
  for (const usbsim::Event& e : usbsim::Events()) {
    if (e.kind != usbsim::Event::Kind::kTransfer) continue;
    if (tick_starts) ticks.push_back(e.time);
    tick_starts = e.value == kWriteLatch && e.index == kAutoOffIndex;
  }
  return ticks;
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()))];
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 12.0;
  usbsim::Reset();
  usbsim::AddBridge(usbsim::PortConfig{0x44, 0x0F});
  init();
  libusb_device_handle* handle = cp2103_open(0);
  if (handle == nullptr) {
    std::fprintf(stderr, "cannot open the simulated bridge\n");
    return 1;
  }
  std::vector<Clock::time_point> ticks;
  Load idle_state, disabled_state;
  {
    usbsim::StderrCapture quiet;  // the worker's state messages
    ZarnNet net(handle);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    idle_state = Hold(net, ZarnNet::Idle, seconds);
    ticks = TickTimes();
    disabled_state = Hold(net, ZarnNet::Disabled, seconds);
    net.Stop();
  }
  libusb_release_interface(handle, 0);
  libusb_close(handle);

  if (ticks.size() <= kDriftTick + kWindow) {
    std::fprintf(stderr, "only %zu ticks seen; run for at least 11 s\n", ticks.size());
    return 1;
  }
  // Offset of each tick from the grid through the first one; the earliest
  // offset is taken as the grid itself, lateness is measured from it.
  std::vector<double> offsets;
  for (size_t i = 0; i < ticks.size(); i++) {
    offsets.push_back(duration<double, std::milli>(ticks[i] - ticks[0]).count() - i * kTickMs);
  }
  const double drift = offsets[kDriftTick];
  const double earliest = *std::min_element(offsets.begin(), offsets.end());
  std::vector<double> lateness;
  for (double offset : offsets) lateness.push_back(offset - earliest);
  const double p50 = Percentile(lateness, 0.50);
  const double p99 = Percentile(lateness, 0.99);
  const double worst = *std::max_element(lateness.begin(), lateness.end());
  // The same drift without the luck of single ticks: median offsets of the
  // 40 ticks around tick 0 and around tick 400.
  const double start_median =
      Percentile(std::vector(offsets.begin(), offsets.begin() + kWindow), 0.5);
  const double end_median = Percentile(std::vector(offsets.begin() + kDriftTick - kWindow / 2,
                                                   offsets.begin() + kDriftTick + kWindow / 2),
                                       0.5);
  const double span_s = duration<double>(ticks.back() - ticks.front()).count();

  std::printf("worker timing over %.1f s, %zu ticks (grid expects %.0f)\n", span_s, ticks.size(),
              span_s * 1000 / kTickMs + 1);
  std::printf(
      "  drift of tick %zu against 10 s after tick 0: %+.3f ms (target within %.0f ms): %s\n",
      kDriftTick, drift, kDriftTargetMs, Verdict(std::abs(drift) < kDriftTargetMs));
  std::printf("  drift of the median tick around tick %zu against the first ones: %+.3f ms\n",
              kDriftTick, end_median - start_median);
  std::printf("  drift of the last tick: %+.3f ms\n", offsets.back());
  std::printf("  tick lateness p50 %.3f ms, p99 %.3f ms (target under %.0f ms): %s, max %.3f ms\n",
              p50, p99, kJitterTargetMs, Verdict(p99 < kJitterTargetMs), worst);
  std::printf("  CPU in Idle (2 writes per tick): %.3f%% of a core\n", idle_state.cpu_percent);
  std::printf("  CPU in Disabled (idle worker): %.3f%% of a core (target under %.0f%%): %s\n",
              disabled_state.cpu_percent, kIdleCpuTargetPercent,
              Verdict(disabled_state.cpu_percent < kIdleCpuTargetPercent));
  return 0;
}
