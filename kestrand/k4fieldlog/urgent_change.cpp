/*
 * Compares two status reports station by station and calls the change urgent at the first station
 * whose signature differs.
 */
#include "kestrand/k4fieldlog/urgent_change.h"

#include "kestrand/problems/station_mode.h"
#include "kestrand/problems/station_rules.h"

namespace k4fieldlog {
namespace {

// Readings are reduced to states before comparing, so a battery or radio value that moves without
// changing a state leaves the signature equal.
bool SameSignature(const k4field::TeamStatus& a, const k4field::TeamStatus& b) {
  const problems::StationReading ra = problems::ReadStation(a);
  const problems::StationReading rb = problems::ReadStation(b);
  return a.TeamName == b.TeamName && ra.connected == rb.connected &&
         problems::ModeOf(a.FieldBits) == problems::ModeOf(b.FieldBits) &&
         problems::StationStates(ra) == problems::StationStates(rb);
}

}  // namespace

bool UrgentChange(const k4field::SystemStatus& before, const k4field::SystemStatus& after) {
  for (size_t s = 0; s < k4field::kTeamCount; ++s) {
    if (!SameSignature(before.TeamStatus[s], after.TeamStatus[s])) return true;
  }
  return false;
}

}  // namespace k4fieldlog
