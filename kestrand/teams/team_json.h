// The teams' JSON answers. Pure functions; any thread.
//   /api/teams:         {"teams": [{"team": "1234A", "matches": 8, "linkLosses": 3}, ...],
//                        "next": "1234A" | null}
//   /api/teams/<team>:  {"team": "1234A", "matches": [{"round", "instance", "num",
//                        "fieldSet", "field", "station": "Red 1", "first", "last",
//                        "linkLosses": [{"atMs", "lastedMs"}], "lowestBattery",
//                        "lowestRadioQuality"}, ...]}
// with the lowest values null when the team never had its link in that match.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "kestrand/fieldindex/team_table.h"

namespace teams {

std::string TeamListJson(const fieldindex::TeamListPage& page);

std::string TeamHistoryJson(std::string_view team, std::span<const fieldindex::TeamMatch> history);

}  // namespace teams
