// fieldSilent: a field whose match timer changed between its last two
// reports (its match is running) sends nothing for more than
// kFieldSilentAfterMs. The silence starts at that last report and ends at
// the field's next report, whatever match that belongs to. A field whose
// timer stood still (its match is over) and that then stops reporting is
// idle, not silent. Pure; any thread.
#pragma once

#include <cstdint>

namespace problems {

inline constexpr int64_t kFieldSilentAfterMs = 3000;

// Its match is running: the timer changed between the last two reports.
constexpr bool MatchRunning(uint32_t previous_timer, uint32_t timer) {
  return previous_timer != timer;
}

// Nothing for `gap_ms` after a report of a running match is a silence.
constexpr bool Silent(bool running, int64_t gap_ms) {
  return running && gap_ms > kFieldSilentAfterMs;
}

}  // namespace problems
