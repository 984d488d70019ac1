// The state driver's worker: its start, blink and pulse timing, every
// SetState transition with its intermediate state, Stop, and the fixed tick
// grid, also across jumps of its deadline clock. Timing is asserted as
// sequences of patterns and messages; times only with lower bounds that the
// absolute deadline grid guarantees (a tick never runs before its deadline
// unless signalled) and generous upper bounds, measured from the events' own
// times.
#include "fielddrivers/crystal/linux/ZarnNetPosix.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "fielddrivers/crystal/linux/cp2103_bridge.h"
#include "tests/usbsim/sim_fixture.h"

namespace fieldtest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr auto kTick = 25ms;
// Slack for comparing the worker's deadline grid with the bridge's event times.
constexpr auto kClockSlack = 2ms;
constexpr auto kGenerous = 1000ms;

const std::map<ZarnNet::FieldState, std::string> kEntryMessage = {
    {ZarnNet::Disabled, "Entering Disabled state"},
    {ZarnNet::DisabledAuto, "Entering Disabled/Auto state"},
    {ZarnNet::EnabledDriver, "Entering Enabled/Driver state"},
    {ZarnNet::EnabledAutonomous, "Entering Enabled/Autonomous state"},
    {ZarnNet::Idle, "Entering Idle state"},
};

const std::map<std::string, std::string> kEntryPatterns = {
    {"Entering Disabled state", "SetDisableDriverState"},
    {"Entering Disabled/Auto state", "SetDisableAutoState"},
    {"Entering Enabled/Driver state", "SetEnableDriverState"},
    {"Entering Enabled/Autonomous state", "SetEnableAutoState"},
    {"Entering Idle state", "SetDisableAutoState SetAutoOff"},
};

bool IsLedChange(const std::string& step) {
  return step == "SetLedsOn" || step == "SetLedsOff" || step == "SetLedsOnAutoOn" ||
         step == "SetLedsOffAutoOn";
}

// Each message with the patterns written right after it: "message: patterns".
std::vector<std::string> Entries(const std::vector<std::string>& script) {
  std::vector<std::string> entries;
  for (size_t i = 0; i < script.size(); i++) {
    auto it = kEntryPatterns.find(script[i]);
    if (it == kEntryPatterns.end()) continue;
    const size_t writes = std::count(it->second.begin(), it->second.end(), ' ') + 1;
    std::string entry = script[i] + ":";
    for (size_t k = 1; k <= writes && i + k < script.size(); k++) entry += " " + script[i + k];
    entries.push_back(entry);
  }
  return entries;
}

std::string Entry(const std::string& message) {
  return message + ": " + kEntryPatterns.at(message);
}

class WorkerTest : public SimBusTest {
 protected:
  void SetUp() override {
    SimBusTest::SetUp();
    init();
    bridge_ = usbsim::AddBridge(ConfigWithMode(0x0F44));
    handle_ = cp2103_open(0);
    ASSERT_NE(handle_, nullptr);
    usbsim::ClearEvents();
  }
  void TearDown() override {
    libusb_release_interface(handle_, 0);
    libusb_close(handle_);
    SimBusTest::TearDown();
  }

  // Brings a new driver to `state` straight from Disabled and clears the log
  // once the state's entry pattern has been written.
  void Reach(ZarnNet& net, ZarnNet::FieldState state) {
    ASSERT_TRUE(WaitForEntry(kEntryMessage.at(ZarnNet::Disabled)));
    if (state != ZarnNet::Disabled) {
      net.SetState(state);
      ASSERT_TRUE(WaitForEntry(kEntryMessage.at(state)));
    }
    usbsim::ClearEvents();
  }

  // Waits until `message` and the entry pattern written after it are logged.
  static bool WaitForEntry(const std::string& message) {
    return WaitFor([&] {
      const std::vector<std::string> entries = Entries(Script(usbsim::Events()));
      return std::find(entries.begin(), entries.end(), Entry(message)) != entries.end();
    });
  }

  int bridge_ = -1;
  libusb_device_handle* handle_ = nullptr;
};

TEST_F(WorkerTest, StartsByWritingDisabledTwiceAndSayingSoOnce) {
  ZarnNet net(handle_);
  ASSERT_TRUE(WaitForMessage("Entering Disabled state"));
  std::this_thread::sleep_for(200ms);
  net.Stop();

  const std::vector<ScriptStep> script = TimedScript(usbsim::Events());
  ASSERT_GE(script.size(), 3u);
  EXPECT_EQ(script[0].name, "SetDisableDriverState");
  EXPECT_EQ(script[1].name, "Entering Disabled state");
  EXPECT_EQ(script[2].name, "SetDisableDriverState");
  EXPECT_THAT(Messages(), ElementsAre("Entering Disabled state"));
  // The first tick is one period after the start.
  EXPECT_GE(script[2].time - script[0].time, kTick - kClockSlack);
  EXPECT_LT(script[2].time - script[0].time, kTick + kGenerous);
  EXPECT_NE(script[0].thread, std::this_thread::get_id());
  EXPECT_EQ(script[0].thread, script[2].thread);
  EXPECT_EQ(usbsim::LinesOf(bridge_), (usbsim::Lines{0x02, true, false}));
}

TEST_F(WorkerTest, DisabledBlinksEveryTwentyOneTicksOnTheGrid) {
  ZarnNet net(handle_);
  auto led_changes = [] {
    const std::vector<std::string> script = Script(usbsim::Events());
    return std::count_if(script.begin(), script.end(), IsLedChange);
  };
  ASSERT_TRUE(WaitFor([&] { return led_changes() >= 3; }));
  net.Stop();

  const std::vector<ScriptStep> script = TimedScript(usbsim::Events());
  std::vector<std::string> names;
  for (const ScriptStep& step : script) names.push_back(step.name);
  ASSERT_GE(names.size(), 6u);
  EXPECT_THAT(std::vector(names.begin(), names.begin() + 6),
              ElementsAre("SetDisableDriverState", "Entering Disabled state",
                          "SetDisableDriverState", "SetLedsOff", "SetLedsOn", "SetLedsOff"));
  // Ticks counted from the worker's start: entering at 1, then 22, 43, 64.
  const Clock::time_point start = script[0].time;
  const int ticks[] = {1, 22, 43, 64};
  const size_t steps[] = {2, 3, 4, 5};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(names[steps[i]] + " at tick " + std::to_string(ticks[i]));
    const auto since_start = script[steps[i]].time - start;
    EXPECT_GE(since_start, ticks[i] * kTick - kClockSlack) << Millis(since_start);
    EXPECT_LT(since_start, ticks[i] * kTick + kGenerous) << Millis(since_start);
  }
  EXPECT_EQ(usbsim::LinesOf(bridge_), (usbsim::Lines{0x06, false, false})) << "LEDs off";
}

TEST_F(WorkerTest, IdlePulsesEveryTickAndBlinksEveryTwentyOne) {
  ZarnNet net(handle_);
  Reach(net, ZarnNet::Disabled);
  net.SetState(ZarnNet::Idle);
  auto led_changes = [] {
    const std::vector<std::string> script = Script(usbsim::Events());
    return std::count_if(script.begin(), script.end(), IsLedChange);
  };
  ASSERT_TRUE(WaitFor([&] { return led_changes() >= 2; }));
  net.Stop();

  std::vector<std::string> expected = {"Entering Idle state", "SetDisableAutoState", "SetAutoOff"};
  for (const char* change : {"SetLedsOffAutoOn", "SetLedsOnAutoOn"}) {
    for (int tick = 0; tick < 20; tick++) {
      expected.push_back("SetAutoOn");
      expected.push_back("SetAutoOff");
    }
    expected.push_back(change);
    expected.push_back("SetAutoOff");
  }
  const std::vector<std::string> script = Script(usbsim::Events());
  ASSERT_GE(script.size(), expected.size());
  EXPECT_THAT(std::vector(script.begin(), script.begin() + expected.size()),
              ElementsAreArray(expected));
}

TEST_F(WorkerTest, EnabledAutonomousBlinksEveryOtherTickKeepingThePhase) {
  ZarnNet net(handle_);
  Reach(net, ZarnNet::Disabled);
  // Wait for the first LED change so the phase flag is false on entering.
  ASSERT_TRUE(WaitFor([] {
    const std::vector<std::string> script = Script(usbsim::Events());
    return std::count(script.begin(), script.end(), "SetLedsOff") == 1;
  }));
  net.SetState(ZarnNet::EnabledAutonomous);
  ASSERT_TRUE(WaitForMessage("Entering Enabled/Autonomous state"));
  std::this_thread::sleep_for(500ms);
  net.Stop();
  const Clock::time_point stopped = Clock::now();

  const std::vector<ScriptStep> script = TimedScript(usbsim::Events());
  auto at = std::find_if(script.begin(), script.end(), [](const ScriptStep& step) {
    return step.name == "Entering Enabled/Autonomous state";
  });
  ASSERT_NE(at, script.end());
  const Clock::time_point entered = at->time;
  ASSERT_EQ((++at)->name, "SetEnableAutoState");
  std::vector<std::string> changes;
  for (++at; at != script.end(); ++at) changes.push_back(at->name);
  ASSERT_GE(changes.size(), 4u);
  // The flag carried over as false: the first change lights lit LEDs again.
  for (size_t i = 0; i < changes.size(); i++) {
    EXPECT_EQ(changes[i], i % 2 == 0 ? "SetLedsOn" : "SetLedsOff") << i;
  }
  // One change per two ticks at most (none of these ticks is signalled).
  EXPECT_LE(changes.size(), static_cast<size_t>((stopped - entered) / (2 * kTick)) + 2);
}

TEST_F(WorkerTest, EnabledDriverKeepsTheLedsLit) {
  ZarnNet net(handle_);
  Reach(net, ZarnNet::EnabledDriver);
  std::this_thread::sleep_for(700ms);
  net.Stop();
  EXPECT_THAT(usbsim::Events(), IsEmpty());
  EXPECT_EQ(usbsim::LinesOf(bridge_), (usbsim::Lines{0x00, true, true}));
}

struct TransitionCase {
  ZarnNet::FieldState from;
  ZarnNet::FieldState to;
  std::vector<std::string> messages;  // in order, after the call
  Clock::duration call_at_least;      // the call's own sleeps
};

std::string Name(const TransitionCase& c) {
  return kEntryMessage.at(c.from) + " -> " + kEntryMessage.at(c.to);
}

TEST_F(WorkerTest, EverySetStateTransitionWithItsIntermediateState) {
  const std::string disabled = "Entering Disabled state";
  const std::string disabled_auto = "Entering Disabled/Auto state";
  const std::string driver = "Entering Enabled/Driver state";
  const std::string autonomous = "Entering Enabled/Autonomous state";
  const std::string idle = "Entering Idle state";
  const TransitionCase cases[] = {
      {ZarnNet::Disabled, ZarnNet::EnabledDriver, {driver}, 0ms},
      {ZarnNet::Disabled, ZarnNet::EnabledAutonomous, {autonomous}, 0ms},
      {ZarnNet::Disabled, ZarnNet::Idle, {idle}, 0ms},
      {ZarnNet::Idle, ZarnNet::EnabledDriver, {disabled, driver}, 125ms},
      {ZarnNet::Idle, ZarnNet::EnabledAutonomous, {disabled_auto, autonomous}, 125ms},
      {ZarnNet::Idle, ZarnNet::Disabled, {disabled_auto, disabled}, 125ms},
      {ZarnNet::EnabledDriver, ZarnNet::Disabled, {disabled}, 125ms},
      {ZarnNet::EnabledDriver, ZarnNet::EnabledAutonomous, {autonomous}, 0ms},
      {ZarnNet::EnabledDriver, ZarnNet::Idle, {disabled, idle}, 125ms},
      {ZarnNet::EnabledAutonomous, ZarnNet::EnabledDriver, {driver}, 0ms},
      {ZarnNet::EnabledAutonomous, ZarnNet::Disabled, {disabled_auto, disabled}, 125ms},
      {ZarnNet::EnabledAutonomous, ZarnNet::Idle, {driver, idle}, 250ms},
      // Everything else changes nothing.
      {ZarnNet::Disabled, ZarnNet::Disabled, {}, 0ms},
      {ZarnNet::Disabled, ZarnNet::DisabledAuto, {}, 0ms},
      {ZarnNet::EnabledDriver, ZarnNet::EnabledDriver, {}, 0ms},
      {ZarnNet::EnabledAutonomous, ZarnNet::EnabledAutonomous, {}, 0ms},
      {ZarnNet::Idle, ZarnNet::Idle, {}, 0ms},
      {ZarnNet::Idle, ZarnNet::DisabledAuto, {}, 0ms},
  };
  for (const TransitionCase& c : cases) {
    SCOPED_TRACE(Name(c));
    ZarnNet net(handle_);
    Reach(net, c.from);

    const Clock::time_point called = Clock::now();
    net.SetState(c.to);
    const Clock::time_point returned = Clock::now();
    EXPECT_GE(returned - called, c.call_at_least);
    EXPECT_LT(returned - called, c.call_at_least + kGenerous);
    if (c.messages.size() == 1 && c.call_at_least > 0ms) {
      // The worker went on ticking during the closing sleep and showed it.
      EXPECT_THAT(Messages(), ::testing::Contains(c.messages.at(0)));
    }
    if (!c.messages.empty()) {
      ASSERT_TRUE(WaitForMessage(c.messages.back()));
    }
    std::this_thread::sleep_for(150ms);  // room for a wrong extra step to show
    net.Stop();

    // The intermediate state is shown at the worker's next tick during the
    // call's sleep; a worker held up for the whole sleep skips it. The order
    // and the final state hold either way.
    const std::vector<usbsim::Event> events = usbsim::Events();
    std::vector<ExpectedStep> messages;
    std::vector<ExpectedStep> entries;
    for (size_t i = 0; i < c.messages.size(); i++) {
      const bool intermediate = c.messages.size() == 2 && i == 0;
      messages.push_back({c.messages[i], intermediate});
      entries.push_back({Entry(c.messages[i]), intermediate});
    }
    EXPECT_TRUE(InOrderMaySkip(Messages(), messages));
    EXPECT_TRUE(InOrderMaySkip(Entries(Script(events)), entries));
    if (c.messages.size() == 2) {
      // The final state is requested only once the intermediate one has been
      // shown for the whole sleep.
      const std::vector<ScriptStep> script = TimedScript(events);
      auto final_step = std::find_if(script.begin(), script.end(),
                                     [&](const ScriptStep& s) { return s.name == c.messages[1]; });
      ASSERT_NE(final_step, script.end());
      EXPECT_GE(final_step->time - called, c.call_at_least) << Millis(final_step->time - called);
      EXPECT_LT(final_step->time - called, c.call_at_least + kGenerous);
    }
    usbsim::ClearEvents();
  }
}

TEST_F(WorkerTest, StopEndsTheWorkerAndLaterRequestsChangeNothing) {
  ZarnNet net(handle_);
  Reach(net, ZarnNet::Idle);  // writes in every tick
  const Clock::time_point called = Clock::now();
  net.Stop();
  EXPECT_LT(Clock::now() - called, kTick + kGenerous);
  const usbsim::Lines stopped_with = usbsim::LinesOf(bridge_);
  usbsim::ClearEvents();

  net.Stop();  // again: returns at once
  net.SetState(ZarnNet::Disabled);
  net.SetState(ZarnNet::EnabledDriver);
  std::this_thread::sleep_for(200ms);
  EXPECT_THAT(usbsim::Events(), IsEmpty());
  EXPECT_EQ(usbsim::LinesOf(bridge_), stopped_with);
}

TEST_F(WorkerTest, DestroyingWithoutStopStopsTheWorkerFirst) {
  {
    ZarnNet net(handle_);
    Reach(net, ZarnNet::Idle);
  }
  usbsim::ClearEvents();
  std::this_thread::sleep_for(100ms);
  EXPECT_THAT(usbsim::Events(), IsEmpty());
}

TEST_F(WorkerTest, SlowWritesDoNotShiftTheTickGrid) {
  ZarnNet net(handle_);
  Reach(net, ZarnNet::Idle);  // two writes per tick: every tick is visible
  std::this_thread::sleep_for(300ms);
  // A stalling bridge: each tick now takes 100 ms, four periods.
  usbsim::SetTransferDelay(50ms);
  std::this_thread::sleep_for(500ms);
  usbsim::SetTransferDelay(0ms);
  // The missed deadlines return at once until the worker is back on the grid.
  std::this_thread::sleep_for(700ms);
  net.Stop();

  // The ticks' own times, from the first to the last one seen.
  std::vector<Clock::time_point> ticks;
  for (const usbsim::Event& e : usbsim::Events()) {
    if (e.kind == usbsim::Event::Kind::kTransfer && TransferToken(e) == "latch 09/06") {
      ticks.push_back(e.time);
    }
  }
  ASSERT_GE(ticks.size(), 2u);
  const int grid_ticks = static_cast<int>((ticks.back() - ticks.front()) / kTick) + 1;
  const int seen = static_cast<int>(ticks.size());
  EXPECT_LE(seen, grid_ticks + 1);
  EXPECT_GE(seen, grid_ticks - 6) << "a period measured from the end of each tick drifts by "
                                     "about 16 ticks here";
}

// The deadline clock of the jump test: CLOCK_MONOTONIC plus an offset the
// test steps while the worker runs.
std::atomic<int64_t> g_clock_offset_nanos{0};

int64_t SteppedClock() { return ZarnNet::MonotonicNanos() + g_clock_offset_nanos.load(); }

struct ClockJump {
  const char* name;
  std::chrono::nanoseconds step;
};

TEST_F(WorkerTest, TicksKeepTheirPaceWhenTheDeadlineClockJumps) {
  // Set back, a grid left in place would stall for 10 s; set forward, it
  // would run 400 ticks at once.
  const ClockJump jumps[] = {{"set back 10 s", -10s}, {"set forward 10 s", 10s}};
  constexpr auto kWindow = 1s;
  constexpr int kWindowTicks = kWindow / kTick;
  for (const ClockJump& jump : jumps) {
    SCOPED_TRACE(jump.name);
    g_clock_offset_nanos = 0;
    ZarnNet net(handle_, &SteppedClock);
    Reach(net, ZarnNet::Idle);  // every tick writes: every tick is visible
    std::this_thread::sleep_for(200ms);
    const Clock::time_point jumped = Clock::now();
    g_clock_offset_nanos += jump.step.count();
    std::this_thread::sleep_for(kWindow);
    net.Stop();

    int ticks = 0;
    for (const usbsim::Event& e : usbsim::Events()) {
      if (e.kind == usbsim::Event::Kind::kTransfer && e.time >= jumped &&
          e.time < jumped + kWindow && TransferToken(e) == "latch 09/06") {
        ticks++;
      }
    }
    EXPECT_GE(ticks, kWindowTicks / 4) << "the worker stalled after the jump";
    // A worker held up by the machine catches up at most a second of ticks.
    EXPECT_LE(ticks, 2 * kWindowTicks + 10) << "the worker ran a burst of ticks";
    usbsim::ClearEvents();
  }
}

}  // namespace
}  // namespace fieldtest
