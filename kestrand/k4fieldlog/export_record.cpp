/*
 * Turns a status report into the thirty text columns of one export row, and a payload into the
 * text of a dump row. The MakeExportRecord that takes a payload decodes it and hands the result to
 * the other one, which gets its two times from StoredTimeText and FieldTime and fills each team's
 * block with the help of TeamFlags and TeamFieldState. ExportHeader names the same columns by
 * position, so the two must change together. Values are left raw: a team name "a,b" keeps its
 * comma, and quoting is left to what writes the CSV.
 */
#include "kestrand/k4fieldlog/export_record.h"

#include <cstdio>

#include "k4field/flag_tables.h"
#include "k4field/messages.h"
#include "kestrand/base/stored_time.h"

namespace k4fieldlog {
namespace {

constexpr uint32_t kMillisPerSecond = 1000;
constexpr uint32_t kSecondsPerMinute = 60;

// Bits the export's columns test.
constexpr uint32_t kStatusConnected = k4field::FlagBit(k4field::kTeamStatusFlagNames, "Connected");
constexpr uint32_t kStatusZarnnet = k4field::FlagBit(k4field::kTeamStatusFlagNames, "Zarnnet");
constexpr uint32_t kStatusProgramValid =
    k4field::FlagBit(k4field::kTeamStatusFlagNames, "ProgramValid");
constexpr uint32_t kStatusCompChannel =
    k4field::FlagBit(k4field::kTeamStatusFlagNames, "CompChannel");
constexpr uint32_t kFieldBitsSmartfield = k4field::FlagBit(k4field::kFieldBitNames, "Smartfield");
constexpr uint32_t kBrainDisabled = k4field::FlagBit(k4field::kBrainFlagNames, "Disabled");
constexpr uint32_t kBrainDriverControl =
    k4field::FlagBit(k4field::kBrainFlagNames, "DriverControl");
constexpr uint32_t kBrainAutonomous = k4field::FlagBit(k4field::kBrainFlagNames, "Autonomous");

// The two time columns come first, then one block per team: 2 + 4 * 7 = 30, which must stay equal
// to kExportColumns.
constexpr size_t kFirstTeamColumn = 2;
constexpr size_t kTeamColumns = 7;

// One letter per set bit, in the fixed order V, P, C, S; no bit set gives an empty column. The
// first three come from Status, S from FieldBits.
std::string TeamFlags(const k4field::TeamStatus& team) {
  const auto status = static_cast<uint16_t>(team.Status);
  std::string flags;
  if (status & kStatusZarnnet) flags += 'V';
  if (status & kStatusProgramValid) flags += 'P';
  if (status & kStatusCompChannel) flags += 'C';
  if (static_cast<uint8_t>(team.FieldBits) & kFieldBitsSmartfield) flags += 'S';
  return flags;
}

// The words are joined without a separator when several bits are set, so brain flags 0xE0 read
// "DisabledAutonDriver".
std::string TeamFieldState(const k4field::TeamStatus& team) {
  const auto brain = static_cast<uint8_t>(team.BrainFlags);
  std::string state;
  if (brain & kBrainDisabled) state += "Disabled";
  if (brain & kBrainAutonomous) state += "Auton";
  if (brain & kBrainDriverControl) state += "Driver";
  return state;
}

}  // namespace

const std::array<std::string_view, kExportColumns>& ExportHeader() {
  // Built on the first call and shared afterwards; the views point at string literals, so they
  // stay valid.
  static const std::array<std::string_view, kExportColumns> kHeader = {
      "Time",         "FieldTime", "T1_Number", "T1_Conn", "T1_Flags", "T1_FieldState", "T1_Batt",
      "T1_RadioQual", "T1_RSSI",   "T2_Number", "T2_Conn", "T2_Flags", "T2_FieldState", "T2_Batt",
      "T2_RadioQual", "T2_RSSI",   "T3_Number", "T3_Conn", "T3_Flags", "T3_FieldState", "T3_Batt",
      "T3_RadioQual", "T3_RSSI",   "T4_Number", "T4_Conn", "T4_Flags", "T4_FieldState", "T4_Batt",
      "T4_RadioQual", "T4_RSSI",
  };
  return kHeader;
}

std::string FieldTime(uint32_t match_timer_ms) {
  // Unsigned 32-bit on purpose: the sum wraps, so 4294967295 ms reads 0:00.
  const uint32_t seconds =
      static_cast<uint32_t>(match_timer_ms + (kMillisPerSecond - 1)) / kMillisPerSecond;
  // The largest result, "71582:47", needs nine bytes with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%u:%02u", seconds / kSecondsPerMinute,
                seconds % kSecondsPerMinute);
  return text;
}

ExportRecord MakeExportRecord(std::string_view stored_time, const k4field::SystemStatus& status) {
  ExportRecord record;
  record[0] = logtime::StoredTimeText(stored_time);
  record[1] = FieldTime(status.FieldMatchTimer);
  for (size_t t = 0; t < status.TeamStatus.size(); ++t) {
    const k4field::TeamStatus& team = status.TeamStatus[t];
    // Start of this team's block: t = 3 gives 2 + 3 * 7 = 23, so its last column is 29, the end of
    // the record.
    std::string* column = &record[kFirstTeamColumn + t * kTeamColumns];
    column[0] = k4field::String(team.TeamName);
    // Without the bit the column keeps the empty string it was created with; there is no "N".
    if (static_cast<uint16_t>(team.Status) & kStatusConnected) column[1] = 'Y';
    column[2] = TeamFlags(team);
    column[3] = TeamFieldState(team);
    // to_string widens these small integers, so they print as decimal numbers and not as
    // characters; a negative RSSI keeps its sign.
    column[4] = std::to_string(team.BatteryLevel);
    column[5] = std::to_string(team.RadioQuality);
    column[6] = std::to_string(team.RadioRSSI);
  }
  return record;
}

ExportRecord MakeExportRecord(std::string_view stored_time, std::span<const uint8_t> payload) {
  k4field::SystemStatus status;
  k4field::Decode(payload, status);  // a short payload leaves the all-zero record
  return MakeExportRecord(stored_time, status);
}

std::string HexText(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // High half first, so 0x0F gives "0f" with its leading zero.
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

std::string DumpDataText(std::string_view dir, std::span<const uint8_t> payload, bool decode) {
  // The whole text must equal "R"; a longer direction text falls through to hexadecimal even with
  // `decode` set.
  if (decode && dir == "R") {
    k4field::SystemStatus status;
    k4field::Decode(payload, status);
    return k4field::LabelledString(status);
  }
  return HexText(payload);
}

}  // namespace k4fieldlog
