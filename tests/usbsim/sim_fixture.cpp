/*
 * Gives tests a clean simulated bus and turns its event log into lists of strings they can
 * compare. Transfers become short tokens, runs of tokens between messages are folded into pattern
 * names, and the resulting steps can be matched against an expected sequence with optional
 * entries. The bus state is shared by the whole process, so set-up resets it before capture
 * starts, and tear-down ends capture before checking for violations and leaks.
 */
#include "tests/usbsim/sim_fixture.h"

#include <algorithm>
#include <cstdio>

namespace fieldtest {
namespace {

constexpr uint8_t kLatchType = 0x40;
constexpr uint8_t kLatchRequest = 0xFF;
constexpr uint16_t kLatchValue = 0x37E1;
constexpr uint8_t kModemType = 0x41;
constexpr uint8_t kModemRequest = 0x07;

// Tokens must be spelled exactly as TransferToken prints them, upper-case hex included, because
// matching is plain string comparison.
struct Pattern {
  const char* name;
  std::vector<std::string> tokens;
};

// The output patterns of a radio field, as the field hardware expects them.
const std::vector<Pattern>& Patterns() {
  // The first match wins, so an entry whose tokens begin a longer entry must stand after it.
  static const std::vector<Pattern> patterns = {
      {"SetDisableDriverState", {"latch 0F/02", "modem 03/01"}},
      {"SetDisableAutoState", {"latch 0F/0B", "modem 03/01"}},
      {"SetEnableDriverState", {"latch 0F/00", "modem 03/03"}},
      {"SetEnableAutoState", {"latch 0F/09", "modem 03/03"}},
      {"SetLedsOn", {"modem 01/01", "latch 04/02"}},
      {"SetLedsOff", {"modem 01/00", "latch 04/06"}},
      {"SetLedsOnAutoOn", {"modem 01/01", "latch 0D/0B"}},
      {"SetLedsOffAutoOn", {"modem 01/00", "latch 0D/0F"}},
      {"SetAutoOn", {"latch 09/0F"}},
      {"SetAutoOff", {"latch 09/06"}},
  };
  return patterns;
}

// Whether seen[i..] matches expected[k..]; a skippable step is tried both
// ways, so a step that appears twice is never matched to the wrong place.
bool MatchFrom(const std::vector<std::string>& seen, size_t i,
               const std::vector<ExpectedStep>& expected, size_t k) {
  // Once the expected steps are used up, any event left over is a mismatch. This return also keeps
  // expected[k] below in range.
  if (k == expected.size()) return i == seen.size();
  if (i < seen.size() && seen[i] == expected[k].text && MatchFrom(seen, i + 1, expected, k + 1)) {
    return true;
  }
  // Also reached when the match above failed further on: seen {A} against {A?, A} first spends A
  // on the optional step, finds the second unmet, then skips the optional one and succeeds.
  return expected[k].may_skip && MatchFrom(seen, i, expected, k + 1);
}

}  // namespace

::testing::AssertionResult InOrderMaySkip(const std::vector<std::string>& seen,
                                          const std::vector<ExpectedStep>& expected) {
  if (MatchFrom(seen, 0, expected, 0)) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "seen:";
  for (const std::string& step : seen) failure << " [" << step << "]";
  failure << "\nexpected (? may be skipped):";
  for (const ExpectedStep& step : expected) {
    failure << " [" << step.text << "]" << (step.may_skip ? "?" : "");
  }
  return failure;
}

void SimBusTest::SetUp() {
  usbsim::Reset();
  capture_.emplace();
}

void SimBusTest::TearDown() {
  // Puts the previous stderr back, which is allowed only while no other thread writes to it, so a
  // test must have stopped its workers by now.
  capture_.reset();
  EXPECT_EQ(usbsim::Violations(), std::vector<std::string>{});
  const usbsim::Counters counters = usbsim::GetCounters();
  EXPECT_EQ(counters.lists_outstanding, 0) << "device lists not freed";
  EXPECT_EQ(counters.device_refs_outstanding, 0) << "device references not released";
  EXPECT_EQ(counters.open_handles, 0) << "handles left open";
}

usbsim::PortConfig ConfigWithMode(uint16_t mode) {
  // Low byte first: mode 0x1234 gives 0x34, 0x12.
  return {static_cast<uint8_t>(mode & 0xFF),
          static_cast<uint8_t>(mode >> 8),
          0x11,
          0x22,
          0x33,
          0x44,
          0x55,
          0x66,
          0x77,
          0x88,
          0x99,
          0xAA,
          0xBB};
}

std::string TransferToken(const usbsim::Event& event) {
  char text[96];
  if (event.request_type == kLatchType && event.request == kLatchRequest &&
      event.value == kLatchValue) {
    // The mask is the low byte of index and the value the high byte: index 0x020F gives "latch
    // 0F/02".
    std::snprintf(text, sizeof text, "latch %02X/%02X", event.index & 0xFF, event.index >> 8);
  } else if (event.request_type == kModemType && event.request == kModemRequest) {
    // Here the mask is the high byte instead: value 0x0301 gives "modem 03/01".
    std::snprintf(text, sizeof text, "modem %02X/%02X", event.value >> 8, event.value & 0xFF);
  } else {
    std::snprintf(text, sizeof text, "request %02X %02X %04X %04X %u", event.request_type,
                  event.request, event.value, event.index, event.length);
  }
  return text;
}

std::vector<ScriptStep> TimedScript(const std::vector<usbsim::Event>& events) {
  std::vector<ScriptStep> script;
  std::vector<const usbsim::Event*> pending;  // transfers since the last message
  auto fold = [&] {
    size_t at = 0;
    while (at < pending.size()) {
      const Pattern* match = nullptr;
      for (const Pattern& pattern : Patterns()) {  // two-write patterns come first
        // Keeps pending[at + i] in range when fewer transfers are left than the pattern has.
        if (at + pattern.tokens.size() > pending.size()) continue;
        bool equal = true;
        for (size_t i = 0; i < pattern.tokens.size(); i++) {
          equal = equal && TransferToken(*pending[at + i]) == pattern.tokens[i];
        }
        if (equal) {
          match = &pattern;
          break;
        }
      }
      const usbsim::Event& first = *pending[at];
      script.push_back(
          {match != nullptr ? match->name : TransferToken(first), first.time, first.thread});
      // A transfer that starts no pattern is passed alone, so the next one may still start a pair.
      at += match != nullptr ? match->tokens.size() : 1;
    }
    pending.clear();
  };
  for (const usbsim::Event& event : events) {
    if (event.kind == usbsim::Event::Kind::kMessage) {
      // Folding first keeps log order, and means a pattern never spans a message.
      fold();
      script.push_back({event.text, event.time, event.thread});
    } else {
      pending.push_back(&event);
    }
  }
  // Transfers after the last message are still pending here.
  fold();
  return script;
}

std::vector<std::string> Script(const std::vector<usbsim::Event>& events) {
  std::vector<std::string> names;
  for (const ScriptStep& step : TimedScript(events)) names.push_back(step.name);
  return names;
}

std::vector<std::string> ScriptOf(const std::vector<usbsim::Event>& events,
                                  std::thread::id thread) {
  // Filters before folding, because another thread's event between two writes would split their
  // pair. With "modem 01/01" and "latch 04/02" from this thread around a foreign "latch 09/0F",
  // the result is still SetLedsOn.
  std::vector<usbsim::Event> mine;
  std::copy_if(events.begin(), events.end(), std::back_inserter(mine),
               [&](const usbsim::Event& event) { return event.thread == thread; });
  return Script(mine);
}

std::vector<std::string> Messages() {
  std::vector<std::string> messages;
  for (const usbsim::Event& event : usbsim::Events()) {
    if (event.kind == usbsim::Event::Kind::kMessage) messages.push_back(event.text);
  }
  return messages;
}

bool WaitFor(const std::function<bool()>& done, Clock::duration limit) {
  return testlib::WaitUntil(done, limit).has_value();
}

bool WaitForMessage(const std::string& text, int count, Clock::duration limit) {
  return WaitFor(
      [&] {
        // Takes a fresh copy on each poll. Whole lines are compared, and earlier occurrences still
        // in the log count too, so waiting for a repeat needs a higher count.
        const std::vector<std::string> messages = Messages();
        return std::count(messages.begin(), messages.end(), text) >= count;
      },
      limit);
}

double Millis(Clock::duration duration) {
  // Keeps the fraction: 1500 microseconds gives 1.5.
  return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace fieldtest
