// An incident: one problem (problems/problem_kind.h) from its start to its
// end, on one field and station, in one match, as the incident index keeps
// it and its answers give it. Pure values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrand/fieldindex/field_log_names.h"
#include "kestrand/problems/problem_kind.h"

namespace fieldindex {

struct Incident {
  // Its place in the index, in the order incidents started as the rows
  // came; ties of start time are ordered by it.
  uint64_t id = 0;
  problems::ProblemKind kind = problems::ProblemKind::kLinkLost;
  FieldKey field = 0;
  // 0 to 3 (Red 1, Red 2, Blue 1, Blue 2); nothing for fieldSilent.
  std::optional<uint8_t> station;
  // The station's team name when it started (as the team index keys it);
  // empty for fieldSilent.
  std::string team;
  MatchKey match;
  std::string start;          // the stored time text of the report it started at
  int64_t start_wall_ms = 0;  // that time, logtime::WallClockMillis
  int64_t at_ms = 0;          // match time: from the match's first status report on the field
  std::optional<int64_t> lasted_ms;  // nothing while ongoing
  std::optional<uint8_t> worst;      // lowBattery, poorRadio: the lowest reading
  bool ongoing() const { return !lasted_ms.has_value(); }
};

// Which incidents an answer lists; every member narrows it.
struct IncidentFilter {
  std::optional<problems::ProblemKind> kind;
  std::optional<FieldKey> field;
  std::optional<std::string> team;  // the exact name
  std::string since;        // start >= since (stored time text or a prefix); empty: no bound
  std::string until_below;  // start < until_below (logs::UntilBound); empty: no bound
  bool ongoing_only = false;
};

// Where a page ends: newest first is by (start_wall_ms, id) descending.
struct IncidentCursor {
  int64_t start_wall_ms = 0;
  uint64_t id = 0;
  bool operator==(const IncidentCursor&) const = default;
};

inline constexpr size_t kDefaultIncidentPage = 100;
inline constexpr size_t kMaxIncidentPage = 1000;

struct IncidentPage {
  std::vector<Incident> incidents;
  std::optional<IncidentCursor> next;  // nothing on the last page
};

// The day's link losses, for "robot or field?".
struct FieldLosses {
  FieldKey field = 0;
  int64_t losses = 0;
  int64_t teams = 0;  // different teams hit (at most kMaxSummaryTeamsPerField)
};
struct TeamLossFields {
  std::string team;
  std::vector<FieldKey> fields;  // ascending
  int64_t losses = 0;
};
inline constexpr size_t kMaxSummaryLines = 200;
// What a summary gathers at most, so that a flood of names costs it a
// bounded time: distinct teams in all, and per field.
inline constexpr size_t kMaxSummaryTeams = 20000;
inline constexpr size_t kMaxSummaryTeamsPerField = 1000;

// How many incidents started on a day, and how many of them go on.
struct DayCounts {
  int64_t incidents = 0;
  int64_t ongoing = 0;
};

struct DaySummary {
  int64_t incidents = 0;  // started that day
  int64_t ongoing = 0;    // of those
  // By field ascending, and by team name; each at most kMaxSummaryLines,
  // the fields with most losses and the teams on most fields kept.
  std::vector<FieldLosses> fields;
  std::vector<TeamLossFields> teams;
  bool cut = false;  // lines were left out
};

}  // namespace fieldindex
