// What a station's team is doing, read from its FieldBits: one reading for
// the timeline's mode changes and for the live feed, which sends a change
// of mode at once. Pure; any thread.
#pragma once

#include <cstdint>

#include "k4field/k4field.h"

namespace problems {

// When several bits are set the first of these wins (a disabled robot does
// not move, whatever else).
enum class StationMode : uint8_t { kNone = 0, kDisabled = 1, kAutonomous = 2, kDriverControl = 3 };

StationMode ModeOf(k4field::FieldBits bits);

}  // namespace problems
