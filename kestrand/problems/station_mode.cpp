/*
 * Reduces a station's field bits to a single mode by testing one named bit after another.
 */
#include "kestrand/problems/station_mode.h"

#include "k4field/flag_tables.h"

namespace problems {
namespace {

constexpr uint8_t kFieldDisabled = k4field::FlagBit(k4field::kFieldBitNames, "Disabled");
constexpr uint8_t kFieldAutonomous = k4field::FlagBit(k4field::kFieldBitNames, "Autonomous");
constexpr uint8_t kFieldDriverControl = k4field::FlagBit(k4field::kFieldBitNames, "DriverControl");

}  // namespace

StationMode ModeOf(k4field::FieldBits bits) {
  const auto value = static_cast<uint8_t>(bits);
  // The order of the tests is the priority: with Disabled and Autonomous both set the result is
  // kDisabled. Without any of the three bits it is kNone.
  if (value & kFieldDisabled) return StationMode::kDisabled;
  if (value & kFieldAutonomous) return StationMode::kAutonomous;
  if (value & kFieldDriverControl) return StationMode::kDriverControl;
  return StationMode::kNone;
}

}  // namespace problems
