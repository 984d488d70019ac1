/*
 * Runs FindEvents over small hand-made series and compares the events with times worked out by
 * hand. SeriesOf fills one station and leaves the rest at their defaults, so those cases see a
 * single team's events; the ordering case builds its samples itself to fill all four. Cases that
 * care about certain kinds filter the rest out, while the others compare the whole list and so
 * also catch an event too many.
 */
#include "kestrand/matches/match_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace matches {
namespace {

// A series built from one team's states; the other three stay empty
// stations (never connected, no mode), which give no events.
struct TeamState {
  int64_t millis;
  bool connected;
  TeamMode mode;
  uint8_t battery;
  uint8_t quality;
};

// Times are taken as given, so each list must be in rising order and start at 0 as the match's
// first report.
MatchSeries SeriesOf(size_t team, const std::vector<TeamState>& states) {
  MatchSeries series;
  for (const TeamState& state : states) {
    MatchSample sample;
    sample.millis = state.millis;
    sample.teams[team] = TeamSample{state.connected, state.mode, state.battery, state.quality, 0};
    series.samples.push_back(sample);
  }
  return series;
}

constexpr TeamMode kNone = TeamMode::kNone;
constexpr TeamMode kAuto = TeamMode::kAutonomous;
constexpr TeamMode kDriver = TeamMode::kDriverControl;
constexpr TeamMode kDisabled = TeamMode::kDisabled;

TEST(FindEvents, ALinkLostAtAKnownTimeIsOneEventLastingUntilItIsBack) {
  // The link drops at 12300 and is back at 14800, so the loss lasts 2500. The zeros sent in
  // between are skipped, and 89 and 180 both first show at 14800.
  const MatchSeries series = SeriesOf(2, {{0, true, kNone, 90, 200},
                                          {1000, true, kNone, 90, 200},
                                          {12300, false, kNone, 0, 0},
                                          {13000, false, kNone, 0, 0},
                                          {14800, true, kNone, 89, 180},
                                          {20000, true, kNone, 89, 190}});
  const std::vector<MatchEvent> events = FindEvents(series);
  const std::vector<MatchEvent> expected = {
      {2, EventKind::kLowestBattery, "Lowest battery 89%", 14800, std::nullopt},
      {2, EventKind::kLowestQuality, "Lowest radio quality 180", 14800, std::nullopt},
  };
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (MatchEvent{2, EventKind::kLinkLost, "Link lost", 12300, 2500}));
  EXPECT_EQ(std::vector<MatchEvent>(events.begin() + 1, events.end()), expected);
}

// A loss needs an earlier connected report, so the first two cases expect nothing. With no return,
// the last report's time ends it: 900 - 400 gives 500, and a loss at the last report itself lasts
// 0.
TEST(FindEvents, LinkLosses) {
  const struct {
    const char* name;
    std::vector<TeamState> states;
    std::vector<std::pair<int64_t, int64_t>> losses;  // at, lasted
  } cases[] = {
      {"never connected: no loss", {{0, false, kNone, 0, 0}, {500, false, kNone, 0, 0}}, {}},
      {"connected late: no loss", {{0, false, kNone, 0, 0}, {500, true, kNone, 1, 1}}, {}},
      {"lost until the last report",
       {{0, true, kNone, 1, 1}, {400, false, kNone, 0, 0}, {900, false, kNone, 0, 0}},
       {{400, 500}}},
      {"lost at the last report", {{0, true, kNone, 1, 1}, {400, false, kNone, 0, 0}}, {{400, 0}}},
      {"lost twice",
       {{0, true, kNone, 1, 1},
        {100, false, kNone, 0, 0},
        {300, true, kNone, 1, 1},
        {600, false, kNone, 0, 0},
        {650, true, kNone, 1, 1}},
       {{100, 200}, {600, 50}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<int64_t, int64_t>> losses;
    for (const MatchEvent& event : FindEvents(SeriesOf(0, c.states))) {
      // The length is read without a check, which holds because FindLinkLosses gives one to each
      // loss.
      if (event.kind == EventKind::kLinkLost) losses.emplace_back(event.at_millis, *event.lasted_millis);
    }
    EXPECT_EQ(losses, c.losses);
  }
}

TEST(FindEvents, ModeChangesLastUntilTheNextChangeOrTheLastReport) {
  // Disabled at 0 is the first mode and gives no event; the repeat at 100 is no change. The last
  // mode starts at 31000 and runs to the report at 136000, hence 105000. With the link down
  // throughout, no other kind of event appears.
  const MatchSeries series = SeriesOf(1, {{0, false, kDisabled, 0, 0},
                                          {100, false, kDisabled, 0, 0},
                                          {15000, false, kAuto, 0, 0},
                                          {30000, false, kDisabled, 0, 0},
                                          {31000, false, kDriver, 0, 0},
                                          {136000, false, kDriver, 0, 0}});
  const std::vector<MatchEvent> expected = {
      {1, EventKind::kModeChange, "Autonomous (was Disabled)", 15000, 15000},
      {1, EventKind::kModeChange, "Disabled (was Autonomous)", 30000, 1000},
      {1, EventKind::kModeChange, "Driver control (was Disabled)", 31000, 105000},
  };
  EXPECT_EQ(FindEvents(series), expected);
}

TEST(FindEvents, LowestValuesCountOnlyWithTheLinkUpAndTheFirstTimeTheyShow) {
  // Battery 40 comes at 200 and again at 300, and the earlier one counts; quality falls to 90 only
  // at 300. Were the zeros at 100 counted, both minimums would be 0 there.
  const MatchSeries series = SeriesOf(3, {{0, true, kNone, 80, 150},
                                          {100, false, kNone, 0, 0},  // no link: not counted
                                          {200, true, kNone, 40, 150},
                                          {300, true, kNone, 40, 90},
                                          {400, true, kNone, 60, 90}});
  std::vector<MatchEvent> lowest;
  for (const MatchEvent& event : FindEvents(series)) {
    // The dropped link at 100 adds a loss event, which this case leaves aside.
    if (event.kind != EventKind::kLinkLost) lowest.push_back(event);
  }
  const std::vector<MatchEvent> expected = {
      {3, EventKind::kLowestBattery, "Lowest battery 40%", 200, std::nullopt},
      {3, EventKind::kLowestQuality, "Lowest radio quality 90", 300, std::nullopt},
  };
  EXPECT_EQ(lowest, expected);
}

TEST(FindEvents, OrderedByTimeThenTeamThenKind) {
  MatchSeries series;
  for (int64_t millis : {0, 500, 1000}) {
    MatchSample sample;
    sample.millis = millis;
    for (size_t team = 0; team < 4; ++team) {
      // Every team loses its link at 500 and changes mode then; team 3
      // reports its lowest values at 0.
      const bool up = millis != 500;
      // Battery and quality do not fall below their first values while the link is up, so each
      // team's lowest values stay at 0. The mode is already kDriver at 500 and the same at 1000,
      // giving one change per team.
      sample.teams[team] = TeamSample{up, millis < 500 ? kAuto : kDriver,
                                      static_cast<uint8_t>(team == 3 && millis == 0 ? 10 : 50),
                                      static_cast<uint8_t>(team == 3 && millis == 0 ? 10 : 50), 0};
    }
    series.samples.push_back(sample);
  }
  std::vector<std::string> order;
  for (const MatchEvent& event : FindEvents(series)) {
    order.push_back(std::to_string(event.at_millis) + " " + std::to_string(event.team) + " " +
                    event.what);
  }
  const std::vector<std::string> expected = {
      "0 0 Lowest battery 50%",
      "0 0 Lowest radio quality 50",
      "0 1 Lowest battery 50%",
      "0 1 Lowest radio quality 50",
      "0 2 Lowest battery 50%",
      "0 2 Lowest radio quality 50",
      "0 3 Lowest battery 10%",
      "0 3 Lowest radio quality 10",
      "500 0 Link lost",
      "500 0 Driver control (was Autonomous)",
      "500 1 Link lost",
      "500 1 Driver control (was Autonomous)",
      "500 2 Link lost",
      "500 2 Driver control (was Autonomous)",
      "500 3 Link lost",
      "500 3 Driver control (was Autonomous)",
  };
  EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace matches
