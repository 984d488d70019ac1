/*
 * Scans a series three times for each team and gathers what it finds in one vector. Link losses
 * come from a rule object fed one report at a time, mode changes from comparing neighbouring
 * reports, and lowest values from a running minimum over connected reports. The scans share
 * nothing but that vector and append in their own order, so FindEvents sorts at the end.
 */
#include "kestrand/matches/match_events.h"

#include <algorithm>
#include <tuple>

#include "kestrand/problems/link_loss_rule.h"

namespace matches {
namespace {

constexpr std::string_view kLinkLost = "Link lost";

// No report: an index no series reaches (optional<size_t> here trips a
// false -Wmaybe-uninitialized in GCC 12).
constexpr size_t kNoReport = static_cast<size_t>(-1);

void FindLinkLosses(const MatchSeries& series, size_t team, std::vector<MatchEvent>& events) {
  const std::vector<MatchSample>& samples = series.samples;
  auto lost = [&](size_t at, int64_t until) {
    events.push_back({team, EventKind::kLinkLost, std::string(kLinkLost), samples[at].millis,
                      until - samples[at].millis});
  };
  problems::LinkLossRule rule;
  size_t lost_at = kNoReport;
  for (size_t i = 0; i < samples.size(); ++i) {
    switch (rule.Next(samples[i].teams[team].connected)) {
      case problems::LinkLossRule::Change::kStarted:
        // Remembered because the event is added only once its end is known; kEnded and the check
        // after the loop rely on a start having come first.
        lost_at = i;
        break;
      case problems::LinkLossRule::Change::kEnded:
        lost(lost_at, samples[i].millis);
        break;
      case problems::LinkLossRule::Change::kNone:
        break;
    }
  }
  // A loss still open after the last report runs to the series' length: lost at 400 with the last
  // report at 900 gives 500.
  if (rule.lost()) lost(lost_at, series.length_millis());
}

void FindModeChanges(const MatchSeries& series, size_t team, std::vector<MatchEvent>& events) {
  const std::vector<MatchSample>& samples = series.samples;
  size_t changed_at = kNoReport;  // always after the first report
  auto changed = [&](int64_t until) {
    if (changed_at == kNoReport) return;
    // Index changed_at - 1 exists because the scan starts at 1.
    const TeamMode from = samples[changed_at - 1].teams[team].mode;
    const TeamMode to = samples[changed_at].teams[team].mode;
    events.push_back({team, EventKind::kModeChange,
                      std::string(ModeName(to)) + " (was " + std::string(ModeName(from)) + ")",
                      samples[changed_at].millis, until - samples[changed_at].millis});
  };
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i].teams[team].mode == samples[i - 1].teams[team].mode) continue;
    // Closes the previous change before the index moves on, since `changed` reads changed_at; the
    // first call finds kNoReport and adds nothing.
    changed(samples[i].millis);
    changed_at = i;
  }
  changed(series.length_millis());
}

void FindLowest(const MatchSeries& series, size_t team, std::vector<MatchEvent>& events) {
  const MatchSample* battery = nullptr;
  const MatchSample* quality = nullptr;
  for (const MatchSample& sample : series.samples) {
    const TeamSample& s = sample.teams[team];
    if (!s.connected) continue;
    // Strictly less keeps the earliest report of a tie: 80, 40, 40 picks the second.
    if (battery == nullptr || s.battery < battery->teams[team].battery) battery = &sample;
    if (quality == nullptr || s.quality < quality->teams[team].quality) quality = &sample;
  }
  if (battery != nullptr) {
    events.push_back({team, EventKind::kLowestBattery,
                      "Lowest battery " + std::to_string(battery->teams[team].battery) + "%",
                      battery->millis, std::nullopt});
  }
  if (quality != nullptr) {
    events.push_back({team, EventKind::kLowestQuality,
                      "Lowest radio quality " + std::to_string(quality->teams[team].quality),
                      quality->millis, std::nullopt});
  }
}

}  // namespace

std::vector<MatchEvent> FindEvents(const MatchSeries& series) {
  std::vector<MatchEvent> events;
  for (size_t team = 0; team < k4field::kTeamCount; ++team) {
    FindLinkLosses(series, team, events);
    FindModeChanges(series, team, events);
    FindLowest(series, team, events);
  }
  // The kind compares by its place in the enum, so at one time and team a lost link precedes a
  // mode change.
  std::stable_sort(events.begin(), events.end(), [](const MatchEvent& a, const MatchEvent& b) {
    return std::tie(a.at_millis, a.team, a.kind) < std::tie(b.at_millis, b.team, b.kind);
  });
  return events;
}

}  // namespace matches
