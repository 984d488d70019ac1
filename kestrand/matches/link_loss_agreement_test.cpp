// The timeline's "Link lost" events and the incident index's linkLost
// incidents come from the same rule; over many matches of random links
// they must list the same losses.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "kestrand/fieldindex/incident_table.h"
#include "kestrand/matches/match_events.h"

namespace matches {
namespace {

using Loss = std::tuple<size_t, int64_t, int64_t>;  // station, at, lasted

// Feeds the same random link states to both sides, as TeamReports to an IncidentTable and as
// MatchSamples to FindEvents, then compares the losses as sorted tuples.
TEST(LinkLossAgreementTest, TimelineEventsEqualTheMatchsIncidents) {
  // A fixed seed draws the same matches on every run, so a failing match number can be reproduced.
  std::mt19937 random(29);
  constexpr int64_t kStart = 1778061600000;
  for (int64_t match = 1; match <= 200; ++match) {
    fieldindex::IncidentTable table(100000, 10);
    MatchSeries series;
    const int reports = 1 + static_cast<int>(random() % 60);
    std::array<bool, k4field::kTeamCount> link{};
    int64_t millis = 0;
    for (int r = 0; r < reports; ++r) {
      // Steps of 1 to 700 ms keep the times strictly rising, so no two reports of a match share
      // one.
      millis += 1 + random() % 700;
      fieldindex::TeamReport report;
      report.rowid = r + 1;
      report.match = {2, 1, match};
      report.field = fieldindex::MakeFieldKey(1, 1);
      report.wall_millis = kStart + millis;
      report.time = "2026-05-06 10:00:00.000";
      MatchSample sample;
      sample.millis = millis;
      for (size_t s = 0; s < k4field::kTeamCount; ++s) {
        // A link flips in about one report of four and otherwise keeps its state, so losses can
        // span several reports or stay open at the end.
        if (random() % 4 == 0) link[s] = !link[s];
        report.stations[s] = {"T" + std::to_string(s), link[s], 90, 200};
        sample.teams[s].connected = link[s];
      }
      table.Apply(report);
      series.samples.push_back(sample);
    }
    // The timeline counts from the match's first report.
    const int64_t first = series.samples.front().millis;
    // `first` is a copy because this loop sets the front sample to 0: times 300 and 800 become 0
    // and 500.
    for (MatchSample& sample : series.samples) sample.millis -= first;

    std::vector<Loss> timeline;
    for (const MatchEvent& event : FindEvents(series)) {
      if (event.kind == EventKind::kLinkLost) {
        timeline.emplace_back(event.team, event.at_millis, event.lasted_millis.value_or(-1));
      }
    }
    // The match's last report ends what is still open, as the timeline does.
    fieldindex::TeamReport next;
    // Match numbers here run to 200, so adding 1000 gives a different match on the same field key.
    next.match = {2, 1, match + 1000};
    next.field = fieldindex::MakeFieldKey(1, 1);
    next.wall_millis = kStart + millis + 100000;
    table.Apply(next);
    std::vector<Loss> incidents;
    const fieldindex::IncidentPage page = table.List(
        [] {
          fieldindex::IncidentFilter f;
          f.kind = problems::ProblemKind::kLinkLost;
          return f;
        }(),
        100000, std::nullopt);
    for (auto at = page.incidents.rbegin(); at != page.incidents.rend(); ++at) {
      incidents.emplace_back(*at->station, at->at_ms, at->lasted_ms.value_or(-1));
    }
    // Both lists are ordered by start, then station; a station cannot start two losses at one
    // time, so the order is unambiguous.
    std::sort(timeline.begin(), timeline.end(), [](const Loss& a, const Loss& b) {
      return std::tie(std::get<1>(a), std::get<0>(a)) < std::tie(std::get<1>(b), std::get<0>(b));
    });
    std::sort(incidents.begin(), incidents.end(), [](const Loss& a, const Loss& b) {
      return std::tie(std::get<1>(a), std::get<0>(a)) < std::tie(std::get<1>(b), std::get<0>(b));
    });
    ASSERT_EQ(incidents, timeline) << "match " << match;
  }
}

}  // namespace
}  // namespace matches
