/*
 * Turns a status report into the TeamReport the team index applies. A row of the build's read is
 * decoded from its stored payload, while a row from the receiver brings its report already
 * decoded; both end in ReportOf, so a report gives the same values whichever way it comes. Rows
 * that are not status reports, or whose time cannot be parsed, give nothing.
 */
#include "kestrand/fieldindex/team_report.h"

#include "k4field/flag_tables.h"
#include "k4field/json_text.h"
#include "k4field/messages.h"
#include "kestrand/base/stored_time.h"
#include "kestrand/fieldindex/index_build.h"

namespace fieldindex {
namespace {

// The bit is looked up by its name in the flag table, so it follows that table if the layout
// changes.
constexpr uint16_t kStatusConnected = k4field::FlagBit(k4field::kTeamStatusFlagNames, "Connected");

// The report of a status report row whose record is decoded; nothing for a
// time the match pages cannot read.
std::optional<TeamReport> ReportOf(int64_t rowid, const MatchKey& match, FieldKey field,
                                   std::string_view timestamp,
                                   const k4field::SystemStatus& status) {
  const std::optional<logtime::StoredTime> time = logtime::ParseStoredTime(timestamp);
  if (!time) return std::nullopt;
  TeamReport report;
  report.rowid = rowid;
  report.match = match;
  report.field = field;
  report.wall_millis = logtime::WallClockMillis(*time);
  report.time = std::string(timestamp);
  report.match_timer = status.FieldMatchTimer;
  // The position s is the station number TeamTable works with, so the order must be kept.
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

}  // namespace

// The padding is removed before the repair, so a name of NULs alone becomes the empty string,
// which TeamTable takes as no team. The result is the key of the team map: a change here changes
// which reports count as one team.
std::string TeamKeyOf(const k4field::TeamName& name) {
  return k4field::ToValidUTF8(k4field::String(name));
}

std::optional<TeamReport> ReadTeamReport(int64_t rowid, const MatchKey& match, FieldKey field,
                                         bool status_report, std::string_view timestamp,
                                         std::span<const uint8_t> payload) {
  // Tested before decoding, so that another message's payload is never read as a status record.
  if (!status_report) return std::nullopt;
  k4field::SystemStatus status;
  k4field::Decode(payload, status);  // a short payload leaves the all-zero record
  return ReportOf(rowid, match, field, timestamp, status);
}

std::optional<TeamReport> ReadTeamReport(const db::Statement& rows) {
  if (rows.ColumnInt64(kIntegerKeyColumn) != 1) return std::nullopt;
  const MatchKey key{rows.ColumnInt64(kRoundColumn), rows.ColumnInt64(kInstanceColumn),
                     rows.ColumnInt64(kNumColumn)};
  // Each ID as the byte the datagram carried, whatever was stored.
  const FieldKey field = MakeFieldKey(static_cast<uint8_t>(rows.ColumnInt64(kFieldsetColumn)),
                                      static_cast<uint8_t>(rows.ColumnInt64(kFieldColumn)));
  // Only a view of the row's bytes; the TeamReport keeps decoded values and its own strings, so
  // nothing in it points into the statement.
  const std::string_view payload = rows.ColumnBlob(kDataColumn);
  return ReadTeamReport(
      rows.ColumnInt64(kRowidColumn), key, field, rows.ColumnInt64(kIsReportColumn) == 1,
      rows.ColumnText(kTimestampColumn),
      std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
}

std::optional<TeamReport> ReadTeamReport(const StoredFieldRow& stored) {
  // The pointer is the only test here: without a decoded report the row says nothing of teams.
  if (stored.report == nullptr) return std::nullopt;
  const OwnedK4commRow& row = stored.row;
  return ReportOf(stored.rowid, MatchKey{row.match_round, row.match_instance, row.match_num},
                  row.field_key(), row.timestamp, *stored.report);
}

}  // namespace fieldindex
