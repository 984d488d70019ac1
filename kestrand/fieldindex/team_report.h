// One status report as the team index takes it: its match, field and time,
// and for each of the four stations the team name it carries (NUL padding
// removed, ill-formed UTF-8 repaired as the pages repair it; empty for a
// station without a name), its link and its battery and radio quality, and
// the field's match timer.
// Pure values and functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "k4field/k4field.h"
#include "kestrand/db/statement.h"
#include "kestrand/fieldindex/field_log_names.h"

namespace fieldindex {

struct StationReport {
  std::string name;  // empty: not a team
  bool connected = false;
  uint8_t battery = 0;
  uint8_t quality = 0;
};

struct TeamReport {
  int64_t rowid = 0;
  MatchKey match;
  FieldKey field = 0;
  int64_t wall_millis = 0;   // the stored time, logtime::WallClockMillis
  std::string time;          // the stored time text
  uint32_t match_timer = 0;  // FieldMatchTimer
  std::array<StationReport, k4field::kTeamCount> stations;
};

// The team name of a station as the index keys it.
std::string TeamKeyOf(const k4field::TeamName& name);

// The report stored as `rowid`, or nothing when the row says nothing of
// teams: not a status report, or a time the match pages cannot read (the
// timeline leaves such reports out too). A short payload reads as the
// all-zero record, as the export decodes it.
std::optional<TeamReport> ReadTeamReport(int64_t rowid, const MatchKey& match, FieldKey field,
                                         bool status_report, std::string_view timestamp,
                                         std::span<const uint8_t> payload);

// The same for a row of a build's read (index_build.h's columns); nothing
// too for an identity that is not three integers.
std::optional<TeamReport> ReadTeamReport(const db::Statement& build_row);

// The same for a row the receiver stored, whose report it decoded.
std::optional<TeamReport> ReadTeamReport(const StoredFieldRow& stored);

}  // namespace fieldindex
