/*
 * Everything about a fleet field follows from its index, so callers agree on its address, names
 * and match without sharing state. FleetReport fills one status entry per team, then frames the
 * encoded status with the address from FleetFieldAt.
 */
#include "tests/loadkit/field_fleet.h"

#include <cstdio>

#include "kestrand/k4fieldlog/testing/datagrams.h"

namespace loadkit {
namespace {

// Wide capitals among them, so a name budget sized for narrow ones shows.
constexpr char kNameLetters[] = "ABCDEGHKMNOPQRSTUVWXYZ";
// Leaves out the terminating null, so it is never picked as a letter.
constexpr size_t kNameLetterCount = sizeof kNameLetters - 1;
constexpr uint8_t kQualificationRound = 1;
constexpr uint8_t kFieldBitsAutonomous = 0x10;
constexpr uint8_t kFieldBitsDriverControl = 0x20;
constexpr uint16_t kStatusConnected = 0x0001;
constexpr int8_t kLinkedRssi = -60;

}  // namespace

// Index 20 gives set 2, field 1; from index 5,100 on the set number no longer fits its byte.
FleetField FleetFieldAt(size_t index) {
  return {static_cast<uint8_t>(1 + index / kFleetFieldsPerSet),
          static_cast<uint8_t>(1 + index % kFleetFieldsPerSet)};
}

// Numbers the teams through the whole fleet: with four per field, index 3, team 2 is n = 14, which
// gives "1014OTYDMR".
std::string FleetTeamName(size_t index, size_t team) {
  const size_t n = index * k4field::kTeamCount + team;
  std::string name(11, '\0');
  std::snprintf(name.data(), name.size(), "%04zu", (1000 + n) % 10000);
  // Cuts the null and spare bytes so the letters follow the digits directly.
  name.resize(4);
  for (size_t i = 0; i < 6; ++i) name += kNameLetters[(n * 7 + i * 5) % kNameLetterCount];
  return name;
}

std::vector<uint8_t> FleetReport(size_t index, const std::array<FleetTeam, k4field::kTeamCount>& teams,
                                 uint32_t timer_millis) {
  k4field::SystemStatus status;
  for (size_t t = 0; t < teams.size(); ++t) {
    const FleetTeam& from = teams[t];
    k4field::TeamStatus& team = status.TeamStatus[t];
    team.TeamName = k4fieldlog::testkit::Name(FleetTeamName(index, t).c_str());
    team.Status = k4field::TeamStatusFlags(from.linked ? kStatusConnected : 0);
    team.FieldBits =
        k4field::FieldBits(from.autonomous ? kFieldBitsAutonomous : kFieldBitsDriverControl);
    // An unlinked team reports zeros here whatever its FleetTeam says, but keeps its name and
    // control bits.
    team.BatteryLevel = from.linked ? from.battery : 0;
    team.RadioQuality = from.linked ? from.radio : 0;
    team.RadioRSSI = from.linked ? kLinkedRssi : 0;
  }
  status.FieldMatchTimer = timer_millis;
  const FleetField where = FleetFieldAt(index);
  k4fieldlog::testkit::DatagramParts parts;
  parts.field_set_id = where.field_set;
  parts.field_id = where.field;
  parts.match_round = kQualificationRound;
  parts.match_instance = 1;
  parts.match_num = static_cast<uint16_t>(index + 1);
  return k4fieldlog::testkit::MakeDatagram(parts, k4fieldlog::testkit::EncodeReport(status));
}

}  // namespace loadkit
