// The events of a match, found in its series: what the event table under
// the timeline lists, per team. Pure functions; any thread.
//
// - every loss of a team's link: each time its Connected bit clears after
//   having been set, lasting until it is set again, or until the match's
//   last report;
// - every change of a team's mode (not its first mode), lasting until the
//   next change or the last report;
// - the lowest battery level and the lowest radio quality of a team, at the
//   first report that shows them. Only reports with the link up count: a
//   team without a link reports zeros, which say nothing of its battery or
//   radio. A team never connected has neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrand/matches/match_series.h"

namespace matches {

enum class EventKind { kLinkLost, kModeChange, kLowestBattery, kLowestQuality };

struct MatchEvent {
  size_t team = 0;  // 0 to 3
  EventKind kind = EventKind::kLinkLost;
  std::string what;     // "Link lost", "Driver control (was Autonomous)", "Lowest battery 12%"
  int64_t at_millis = 0;  // from the first report
  std::optional<int64_t> lasted_millis;  // nothing for the lowest values
  bool operator==(const MatchEvent&) const = default;
};

// Every event of `series`, by time, then team, then kind in the order above.
std::vector<MatchEvent> FindEvents(const MatchSeries& series);

}  // namespace matches
