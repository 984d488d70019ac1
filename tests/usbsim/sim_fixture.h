// Shared pieces of the module's tests: a fixture that gives each test a fresh
// simulated bus with stderr captured into its event log and checks, at the
// end, that nothing a real bridge or libusb would reject happened and nothing
// leaked; and readers that turn the event log into comparable scripts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/wait.h"
#include "tests/usbsim/usbsim.h"

namespace fieldtest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SimBusTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::optional<usbsim::StderrCapture> capture_;
};

// A port configuration with the given mode word and a recognisable rest.
usbsim::PortConfig ConfigWithMode(uint16_t mode);

// One transfer as a short token: "latch MM/VV" for a GPIO latch write,
// "modem MM/SS" for SET_MHS, the raw request otherwise.
std::string TransferToken(const usbsim::Event& event);

// One step of a script: a message, an output pattern or a lone transfer,
// with the time and thread of its (first) event.
struct ScriptStep {
  std::string name;
  Clock::time_point time;
  std::thread::id thread;
};

// The events as a script: messages as their text, transfers folded into the
// names of the output patterns they form ("SetLedsOff"), left as tokens where
// they form none.
std::vector<ScriptStep> TimedScript(const std::vector<usbsim::Event>& events);
std::vector<std::string> Script(const std::vector<usbsim::Event>& events);

// Script of the events from `thread` only (messages included).
std::vector<std::string> ScriptOf(const std::vector<usbsim::Event>& events, std::thread::id thread);

std::vector<std::string> Messages();

// Polls `done` until it holds or `limit` passes; returns whether it held.
bool WaitFor(const std::function<bool()>& done, Clock::duration limit = testlib::kWaitBound);

// Waits until the message log holds `text` `count` times.
bool WaitForMessage(const std::string& text, int count = 1,
                    Clock::duration limit = testlib::kWaitBound);

double Millis(Clock::duration duration);

// One expected step of a sequence; a worker held up past an intermediate
// state may never show it, so such steps are marked `may_skip`.
struct ExpectedStep {
  std::string text;
  bool may_skip = false;
};

// Whether `seen` is `expected` in order, with any steps marked may_skip left
// out and nothing else missing or added; on failure it shows both sequences.
::testing::AssertionResult InOrderMaySkip(const std::vector<std::string>& seen,
                                          const std::vector<ExpectedStep>& expected);

}  // namespace fieldtest
