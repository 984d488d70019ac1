/*
 * Reduces a station's report to the few values the rules need, then derives its set of problem
 * states from them. The whole-status form does this for each station by itself, with nothing kept
 * between calls.
 */
#include "kestrand/problems/station_rules.h"

#include <algorithm>

#include "k4field/flag_tables.h"

namespace problems {
namespace {

constexpr uint16_t kConnected = k4field::FlagBit(k4field::kTeamStatusFlagNames, "Connected");

}  // namespace

// A single nonzero byte anywhere makes the station named, so a name behind NUL padding counts.
StationReading ReadStation(const k4field::TeamStatus& team) {
  const auto& name = team.TeamName.bytes;
  return StationReading{
      .named = std::any_of(name.begin(), name.end(), [](uint8_t b) { return b != 0; }),
      .connected = (static_cast<uint16_t>(team.Status) & kConnected) != 0,
      .battery = team.BatteryLevel,
      .quality = team.RadioQuality,
  };
}

// The comparison is strict: 19 is low, 20 is not.
bool LowBattery(const StationReading& station) {
  return station.connected && station.battery < kLowBatteryBelow;
}

bool PoorRadio(const StationReading& station) {
  return station.connected && station.quality < kPoorRadioBelow;
}

ProblemSet StationStates(const StationReading& station) {
  ProblemSet states;
  // noLink excludes the other two states, because both of them need the link.
  if (station.named && !station.connected) states.Add(ProblemKind::kNoLink);
  if (LowBattery(station)) states.Add(ProblemKind::kLowBattery);
  if (PoorRadio(station)) states.Add(ProblemKind::kPoorRadio);
  return states;
}

std::array<ProblemSet, k4field::kTeamCount> StationStates(const k4field::SystemStatus& status) {
  std::array<ProblemSet, k4field::kTeamCount> states;
  for (size_t s = 0; s < k4field::kTeamCount; ++s) {
    states[s] = StationStates(ReadStation(status.TeamStatus[s]));
  }
  return states;
}

}  // namespace problems
