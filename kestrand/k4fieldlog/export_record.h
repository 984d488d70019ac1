// The CSV records of the match data export (30 fields per status report) and
// of the diagnostic dump (time, dir, data). Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "k4field/k4field.h"

namespace k4fieldlog {

inline constexpr size_t kExportColumns = 30;
using ExportRecord = std::array<std::string, kExportColumns>;

// "Time", "FieldTime", then T1_Number .. T1_RSSI through T4_Number .. T4_RSSI.
const std::array<std::string_view, kExportColumns>& ExportHeader();

// The match timer (milliseconds) rounded up to whole seconds in 32-bit
// arithmetic that wraps, as "m:ss": 105 s gives "1:45", 4294967295 ms "0:00".
std::string FieldTime(uint32_t match_timer_ms);

// One export record: the stored time text (see logtime::StoredTimeText), the field
// time and the seven columns of each team.
ExportRecord MakeExportRecord(std::string_view stored_time, const k4field::SystemStatus& status);

// The export record of a stored payload: decoded into a fresh all-zero record,
// so a payload shorter than a record exports the all-zero record.
ExportRecord MakeExportRecord(std::string_view stored_time, std::span<const uint8_t> payload);

inline constexpr std::array<std::string_view, 3> kDumpHeader = {"time", "dir", "data"};

// Lowercase hexadecimal, two digits per byte, no separators.
std::string HexText(std::span<const uint8_t> bytes);

// The dump's data text: the LabelledString of the decoded payload when
// `decode` is set and `dir` is "R", else the payload in hexadecimal.
std::string DumpDataText(std::string_view dir, std::span<const uint8_t> payload, bool decode);

}  // namespace k4fieldlog
