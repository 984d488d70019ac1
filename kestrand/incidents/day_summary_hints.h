// "Robot or field?" for a day: when the day's link losses hint at the
// field or at the robot. A field where several different teams lost their
// link points at the field; a team that lost it on several fields points at
// its robot. These are hints, not verdicts, and are worded so. The
// thresholds live here and nowhere else. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kestrand/fieldindex/incident.h"

namespace incidents {

// A field is hinted at once this many different teams lost their link on it.
inline constexpr int64_t kFieldHintTeams = 3;
// A robot is hinted at once its team lost its link on this many fields.
inline constexpr size_t kRobotHintFields = 2;

bool FieldHinted(const fieldindex::FieldLosses& field);
bool RobotHinted(const fieldindex::TeamLossFields& team);

// "field? 3 teams lost their link here"; empty when not hinted.
std::string FieldHintText(const fieldindex::FieldLosses& field);
// "robot? lost its link on 2 fields"; empty when not hinted.
std::string RobotHintText(const fieldindex::TeamLossFields& team);

}  // namespace incidents
