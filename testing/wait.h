// Waiting for something another thread or process does: one polling helper
// for every test, with a bound generous enough for a loaded 2-core machine
// running sanitizers. It returns the moment it saw the condition hold, so a
// test can measure a duration from that event rather than from its own
// clock reads around the wait. Test thread only.
#pragma once

#include <chrono>
#include <optional>
#include <thread>

namespace testlib {

using Clock = std::chrono::steady_clock;

// How long a wait lasts by default before it reports failure.
inline constexpr std::chrono::seconds kWaitBound{30};
// How often a wait asks again.
inline constexpr std::chrono::milliseconds kPollInterval{10};

// The moment a wait saw its condition hold; empty when the bound ran out.
using Seen = std::optional<Clock::time_point>;

// Asks `condition` every kPollInterval until it is true or `bound` has
// passed; asks once more at the end, so a slow last poll is not a failure.
template <typename Condition>
Seen WaitUntil(Condition condition, Clock::duration bound = kWaitBound) {
  const Clock::time_point deadline = Clock::now() + bound;
  for (;;) {
    if (condition()) return Clock::now();
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  if (condition()) return Clock::now();
  return std::nullopt;
}

}  // namespace testlib
