// A venue's worth of fields for the live wall's browser test and benchmark:
// field `index` of a fleet is field set 1 + index / 20, field 1 + index % 20,
// and each of its four teams has a ten-character name (the most a report
// holds), so the wall is tried with its longest names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "k4field/k4field.h"

namespace loadkit {

inline constexpr size_t kFleetFieldsPerSet = 20;

struct FleetField {
  uint8_t field_set = 0;
  uint8_t field = 0;
  // The server's field key (field set * 256 + field), as the wall's tiles
  // carry it.
  unsigned key() const { return field_set * 256u + field; }
};

FleetField FleetFieldAt(size_t index);

// Team `team` of field `index`: four digits and six capitals, different for
// every team of the first 9,999 / 4 fields.
std::string FleetTeamName(size_t index, size_t team);

// What one team reports.
struct FleetTeam {
  bool linked = true;
  bool autonomous = false;  // else driver control
  uint8_t battery = 90;     // percent
  uint8_t radio = 200;      // quality, 0 to 255
};

// A status report datagram of field `index` in qualification match 1-(index + 1),
// its teams as `teams` says, the match timer at `timer_millis`.
std::vector<uint8_t> FleetReport(size_t index, const std::array<FleetTeam, k4field::kTeamCount>& teams,
                                 uint32_t timer_millis);

}  // namespace loadkit
