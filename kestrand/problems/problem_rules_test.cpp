/*
 * Checks the problem rules at their edges: names, station thresholds, link losses, held readings
 * and field silence. The rules that keep state between reports are fed a whole sequence by
 * helpers, which write each change into a short string. One comparison then covers which changes
 * came, in what order and at what time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrand/problems/field_silence.h"
#include "kestrand/problems/held_reading.h"
#include "kestrand/problems/link_loss_rule.h"
#include "kestrand/problems/problem_kind.h"
#include "kestrand/problems/station_rules.h"

namespace problems {
namespace {

// Joins the names in the order of kAllProblemKinds, so the text does not depend on the order in
// which kinds were added.
std::string Names(ProblemSet set) {
  std::string text;
  for (ProblemKind kind : kAllProblemKinds) {
    if (set.Has(kind))
      text += std::string(text.empty() ? "" : " ") + std::string(ProblemName(kind));
  }
  return text;
}

TEST(ProblemKindTest, NamesReadBackAndNothingElseParses) {
  for (ProblemKind kind : kAllProblemKinds) EXPECT_EQ(ParseProblemKind(ProblemName(kind)), kind);
  // Matching is exact: the empty string, other capitals and a trailing space must all fail.
  for (const char* other : {"", "linklost", "LinkLost", "noLink ", "silent"}) {
    EXPECT_FALSE(ParseProblemKind(other)) << other;
  }
}

TEST(StationRulesTest, EachThresholdOnEachSide) {
  struct Case {
    StationReading station;
    const char* states;
  };
  // A reading equal to its threshold is still good: battery 20 and quality 50 give no state, while
  // 19 and 49 do.
  const std::vector<Case> cases = {
      {{.named = true, .connected = true, .battery = 20, .quality = 50}, ""},
      {{.named = true, .connected = true, .battery = 19, .quality = 50}, "lowBattery"},
      {{.named = true, .connected = true, .battery = 20, .quality = 49}, "poorRadio"},
      {{.named = true, .connected = true, .battery = 0, .quality = 0}, "lowBattery poorRadio"},
      // Without a link the readings are not the team's: only noLink.
      {{.named = true, .connected = false, .battery = 0, .quality = 0}, "noLink"},
      // No team at the station: nothing to lose.
      {{.named = false, .connected = false, .battery = 0, .quality = 0}, ""},
      {{.named = false, .connected = true, .battery = 5, .quality = 255}, "lowBattery"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Names(StationStates(c.station)), c.states)
        << "named " << c.station.named << " connected " << c.station.connected << " battery "
        << int(c.station.battery) << " quality " << int(c.station.quality);
  }
}

TEST(StationRulesTest, ReadsTheRecordsStations) {
  k4field::SystemStatus status;
  status.TeamStatus[0].TeamName.bytes = {'1', '2', '3', 'A'};
  // Station 0 has to count as linked here, since its battery of 12 is a problem only with a link.
  // Its quality of 80 is above the threshold and adds nothing.
  status.TeamStatus[0].Status = k4field::TeamStatusFlags{0x0001};
  status.TeamStatus[0].BatteryLevel = 12;
  status.TeamStatus[0].RadioQuality = 80;
  status.TeamStatus[1].TeamName.bytes = {0, 0, 'B'};  // a name after NUL padding is still a name
  const auto states = StationStates(status);
  EXPECT_EQ(Names(states[0]), "lowBattery");
  EXPECT_EQ(Names(states[1]), "noLink");
  EXPECT_EQ(Names(states[2]), "");
  EXPECT_EQ(Names(states[3]), "");
}

// The rule's changes over a station's links, as text.
std::string LinkChanges(const std::string& links) {
  // One rule object follows the whole string, where '+' is a report with the link and any other
  // character one without it.
  LinkLossRule rule;
  std::string changes;
  for (char link : links) {
    switch (rule.Next(link == '+')) {
      case LinkLossRule::Change::kStarted:
        changes += 'S';
        break;
      case LinkLossRule::Change::kEnded:
        changes += 'E';
        break;
      case LinkLossRule::Change::kNone:
        changes += '.';
        break;
    }
  }
  return changes + (rule.lost() ? " open" : "");
}

TEST(LinkLossRuleTest, StartsOnlyAfterTheLinkWasThere) {
  EXPECT_EQ(LinkChanges("----"), "....");  // never linked: no loss
  // The two reports before the first link change nothing. The fifth starts a loss, and the sixth
  // ends it.
  EXPECT_EQ(LinkChanges("--++-+"), "....SE");
  EXPECT_EQ(LinkChanges("+--+--"), ".S.ES. open");  // still open at the last report
}

// Each report: whether the problem holds, its value, its time.
struct Reading {
  bool holds;
  uint8_t value;
  int64_t at_ms;
};

// Replays the reports in order and then ends the match at last_ms, as a caller of HeldReading
// would.
std::string HeldChanges(const std::vector<Reading>& readings, int64_t last_ms) {
  HeldReading held;
  std::string text;
  for (const Reading& r : readings) {
    const HeldReading::Step step = held.Next(r.holds, r.value, r.at_ms);
    if (step.ended_at_ms) {
      text += "end@" + std::to_string(*step.ended_at_ms) + " worst " +
              std::to_string(step.ended_worst) + "; ";
    }
    if (step.started) text += "start@" + std::to_string(r.at_ms) + "; ";
  }
  if (const auto end = held.Close(last_ms)) {
    // Close leaves the worst value in place, so it can still be read here for the incident just
    // closed.
    text += "closed@" + std::to_string(*end) + " worst " + std::to_string(held.worst());
  }
  return text;
}

TEST(HeldReadingTest, AReadingHoveringAtItsThresholdIsOneIncident) {
  // 19 %, 20 %, 19 %, ... every 500 ms.
  std::vector<Reading> hovering;
  // Each recovery lasts 500 ms, well within the rejoin time of 2000 ms, so the next low reading
  // cancels the pending end. The last report, at 9500, is itself a recovery, so the incident
  // closes there.
  for (int i = 0; i < 20; ++i)
    hovering.push_back({i % 2 == 0, uint8_t(i % 2 == 0 ? 19 : 20), i * 500});
  EXPECT_EQ(HeldChanges(hovering, 9500), "start@0; closed@9500 worst 19");
}

TEST(HeldReadingTest, ARecoveryOfMoreThanTheRejoinTimeEndsIt) {
  // The reading recovers at 1000. At 3000 exactly 2000 ms have passed, which is not yet more than
  // the limit. The report at 3001 makes the end final, dated back to 1000, and the low reading at
  // 3500 starts a new incident with its own worst value.
  EXPECT_EQ(HeldChanges({{true, 15, 0},
                         {true, 12, 500},
                         {false, 30, 1000},
                         {false, 30, 3000},
                         {false, 30, 3001},
                         {true, 10, 3500}},
                        4000),
            "start@0; end@1000 worst 12; start@3500; closed@4000 worst 10");
  // Back under within the rejoin time, exactly at its edge: the same one.
  EXPECT_EQ(HeldChanges({{true, 15, 0}, {false, 30, 1000}, {true, 18, 3000}}, 3000),
            "start@0; closed@3000 worst 15");
  // The match ends while the reading has recovered: it ended when it did.
  EXPECT_EQ(HeldChanges({{true, 15, 0}, {false, 30, 1000}, {false, 30, 1500}}, 1500),
            "start@0; closed@1000 worst 15");
}

// The limit itself is not a silence: a gap of 3000 ms passes, and only a longer one counts.
TEST(FieldSilenceTest, MoreThanThreeSecondsAfterARunningMatch) {
  EXPECT_TRUE(MatchRunning(100, 99));
  EXPECT_FALSE(MatchRunning(0, 0));
  EXPECT_FALSE(Silent(true, 2900));
  EXPECT_FALSE(Silent(true, 3000));
  EXPECT_TRUE(Silent(true, 3100));
  EXPECT_FALSE(Silent(false, 3100));  // the timer stood still: idle, not silent
}

}  // namespace
}  // namespace problems
