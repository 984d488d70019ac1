// The problem rules of one station, written once for every view: the live
// states the wall shows, the timeline's link losses, the team index and the
// incidents. Pure values and functions; any thread.
//
// - noLink: a station with a team name and without its Connected bit,
//   whatever came before.
// - lowBattery: battery under kLowBatteryBelow percent while linked.
// - poorRadio: radio quality under kPoorRadioBelow while linked.
// Without a link a station reports zeros, which say nothing of its battery
// or radio, so neither reading counts then.
#pragma once

#include <array>
#include <cstdint>

#include "k4field/k4field.h"
#include "kestrand/problems/problem_kind.h"

namespace problems {

// Under these a reading is a problem.
inline constexpr uint8_t kLowBatteryBelow = 20;  // percent
inline constexpr uint8_t kPoorRadioBelow = 50;

// What the rules read of a station's report.
struct StationReading {
  bool named = false;  // carries a team name
  bool connected = false;
  uint8_t battery = 0;
  uint8_t quality = 0;
  bool operator==(const StationReading&) const = default;
};

StationReading ReadStation(const k4field::TeamStatus& team);

bool LowBattery(const StationReading& station);
bool PoorRadio(const StationReading& station);

// The station's states now: noLink, lowBattery, poorRadio.
ProblemSet StationStates(const StationReading& station);
// Each station's, in station order.
std::array<ProblemSet, k4field::kTeamCount> StationStates(const k4field::SystemStatus& status);

}  // namespace problems
