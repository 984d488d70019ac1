/*
 * Turns the loss counts of a field or a team into hint wording; each text function asks its own
 * predicate first, so its text is empty exactly when that predicate is false.
 */
#include "kestrand/incidents/day_summary_hints.h"

namespace incidents {

bool FieldHinted(const fieldindex::FieldLosses& field) { return field.teams >= kFieldHintTeams; }

bool RobotHinted(const fieldindex::TeamLossFields& team) {
  return team.fields.size() >= kRobotHintFields;
}

std::string FieldHintText(const fieldindex::FieldLosses& field) {
  if (!FieldHinted(field)) return {};
  return "field? " + std::to_string(field.teams) + " teams lost their link here";
}

std::string RobotHintText(const fieldindex::TeamLossFields& team) {
  if (!RobotHinted(team)) return {};
  return "robot? lost its link on " + std::to_string(team.fields.size()) + " fields";
}

}  // namespace incidents
