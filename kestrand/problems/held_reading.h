// lowBattery and poorRadio as incidents: a reading under its threshold
// while linked, over one station's reports in one match. One that ends and
// starts again within kRejoinWithinMs is the same incident, so a reading
// that hovers at its threshold gives one incident, not a flood. An end is
// therefore only final once a report comes more than kRejoinWithinMs after
// it (or the match ends); until then the incident is held open.
// A value; any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace problems {

inline constexpr int64_t kRejoinWithinMs = 2000;

class HeldReading {
 public:
  // What one report did: the incident before ended (at ended_at_ms, its
  // worst value `worst`), and/or a new one started at this report.
  struct Step {
    std::optional<int64_t> ended_at_ms;
    uint8_t ended_worst = 0;
    bool started = false;
  };

  // The station's report at `at_ms`: whether the problem holds, and the
  // reading.
  Step Next(bool holds, uint8_t value, int64_t at_ms) {
    Step step;
    if (open_ && off_since_ms_ && (holds || at_ms - *off_since_ms_ > kRejoinWithinMs)) {
      if (at_ms - *off_since_ms_ > kRejoinWithinMs) {
        step.ended_at_ms = *off_since_ms_;
        step.ended_worst = worst_;
        open_ = false;
      }
      off_since_ms_.reset();
    }
    if (holds) {
      if (!open_) {
        open_ = true;
        worst_ = value;
        step.started = true;
      }
      worst_ = std::min(worst_, value);
    } else if (open_ && !off_since_ms_) {
      off_since_ms_ = at_ms;
    }
    return step;
  }

  // The match ended at `last_ms`, its last report: an open incident ends at
  // its held end, or there.
  std::optional<int64_t> Close(int64_t last_ms) {
    if (!open_) return std::nullopt;
    open_ = false;
    const int64_t end = off_since_ms_.value_or(last_ms);
    off_since_ms_.reset();
    return end;
  }

  bool open() const { return open_; }
  uint8_t worst() const { return worst_; }

 private:
  bool open_ = false;
  uint8_t worst_ = 0;
  std::optional<int64_t> off_since_ms_;  // the reading recovered here, not final yet
};

}  // namespace problems
