/*
 * Builds a team report from one stored row, giving nothing for a row that is not a status report
 * or whose time cannot be parsed, and otherwise copying name, link, battery and radio quality
 * station by station.
 */
#include "kestrand/k4fieldlog/team_report.h"

#include "k4field/flag_tables.h"
#include "k4field/json_text.h"
#include "k4field/messages.h"
#include "kestrand/base/stored_time.h"

namespace k4fieldlog {
namespace {

// The bit is looked up by its name in the flag table at compile time, so the mask follows that
// table.
constexpr uint16_t kStatusConnected = k4field::FlagBit(k4field::kTeamStatusFlagNames, "Connected");

}  // namespace

std::string TeamKeyOf(const k4field::TeamName& name) {
  return k4field::ToValidUTF8(k4field::String(name));
}

std::optional<TeamReport> ReadTeamReport(int64_t rowid, const MatchKey& match, FieldKey field,
                                         bool status_report, std::string_view timestamp,
                                         std::span<const uint8_t> payload) {
  if (!status_report) return std::nullopt;
  const std::optional<logtime::StoredTime> time = logtime::ParseStoredTime(timestamp);
  if (!time) return std::nullopt;
  k4field::SystemStatus status;
  k4field::Decode(payload, status);  // a short payload leaves the all-zero record
  TeamReport report;
  report.rowid = rowid;
  report.match = match;
  report.field = field;
  report.wall_millis = logtime::WallClockMillis(*time);
  report.time = std::string(timestamp);
  // The station index is the team's position in the record, and a short payload still yields a
  // report, with stations not connected and readings of zero.
  for (size_t s = 0; s < status.TeamStatus.size(); ++s) {
    const k4field::TeamStatus& team = status.TeamStatus[s];
    StationReport& station = report.stations[s];
    station.name = TeamKeyOf(team.TeamName);
    station.connected = (static_cast<uint16_t>(team.Status) & kStatusConnected) != 0;
    station.battery = team.BatteryLevel;
    station.quality = team.RadioQuality;
  }
  return report;
}

}  // namespace k4fieldlog
