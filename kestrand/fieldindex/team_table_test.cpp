#include "kestrand/fieldindex/team_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fieldindex {
// The field log's rows, export and test data, which these tests drive.
using namespace k4fieldlog;  // NOLINT(google-build-using-namespace)
namespace {

// One station of a report: its name, and whether its link is up with what
// battery and quality.
struct Seen {
  const char* name = "";
  bool up = true;
  uint8_t battery = 90;
  uint8_t quality = 200;
};

// A report of `match` on field 1-`field`, `millis` after 10:00:00.000.
TeamReport Report(int64_t rowid, MatchKey match, uint8_t field, int64_t millis,
                  std::array<Seen, 4> seen) {
  TeamReport report;
  report.rowid = rowid;
  report.match = match;
  report.field = MakeFieldKey(1, field);
  report.wall_millis = 36000000 + millis;
  report.time = "2026-05-06 10:00:" + std::to_string(millis / 1000) + ".000";
  for (size_t s = 0; s < 4; ++s) {
    report.stations[s] = StationReport{seen[s].name, seen[s].up, seen[s].battery, seen[s].quality};
  }
  return report;
}

constexpr MatchKey kQ1{2, 1, 1};
constexpr MatchKey kQ2{2, 1, 2};

// Every team's list line and history, as text that shows what went wrong.
std::string Describe(const TeamTable& table) {
  std::string out;
  for (const TeamCount& team : table.List(1000, std::nullopt).teams) {
    out += team.team + " matches=" + std::to_string(team.matches) +
           " losses=" + std::to_string(team.link_losses) + "\n";
    const std::optional<std::vector<TeamMatch>> history = table.Matches(team.team, 1000);
    for (const TeamMatch& m : *history) {
      out += "  " + std::to_string(m.match.num) + " field " + std::to_string(FieldIDOf(m.field)) +
             " station " + std::to_string(m.station) + " battery " +
             (m.lowest_battery ? std::to_string(*m.lowest_battery) : std::string("none")) +
             " quality " +
             (m.lowest_quality ? std::to_string(*m.lowest_quality) : std::string("none"));
      for (const TeamLoss& loss : m.link_losses) {
        out += " lost@" + std::to_string(loss.at_millis) + "+" + std::to_string(loss.lasted_millis);
      }
      out += "\n";
    }
  }
  return out;
}

struct TableCase {
  const char* name;
  std::vector<TeamReport> reports;
  const char* expected;
};

class TeamTableCases : public testing::TestWithParam<TableCase> {};

TEST_P(TeamTableCases, ListsEachTeamsEntriesLossesAndLowestValues) {
  TeamTable table;
  for (const TeamReport& report : GetParam().reports) table.Apply(report);
  EXPECT_EQ(Describe(table), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, TeamTableCases,
    testing::Values(
        TableCase{"TeamsAtEachStation",
                  {Report(1, kQ1, 1, 0, {{{"1A"}, {"2B"}, {"3C"}, {"4D"}}})},
                  "1A matches=1 losses=0\n  1 field 1 station 0 battery 90 quality 200\n"
                  "2B matches=1 losses=0\n  1 field 1 station 1 battery 90 quality 200\n"
                  "3C matches=1 losses=0\n  1 field 1 station 2 battery 90 quality 200\n"
                  "4D matches=1 losses=0\n  1 field 1 station 3 battery 90 quality 200\n"},
        TableCase{"ATeamThatChangesStationBetweenMatches",
                  {Report(1, kQ1, 1, 0, {{{"1A"}, {}, {}, {}}}),
                   Report(2, kQ2, 1, 0, {{{}, {}, {"1A"}, {}}})},
                  "1A matches=2 losses=0\n  1 field 1 station 0 battery 90 quality 200\n"
                  "  2 field 1 station 2 battery 90 quality 200\n"},
        // Before the match starts a station carries no name: no entry, and
        // its link going is nobody's loss.
        TableCase{"AnEmptyNameInEarlyReports",
                  {Report(1, kQ1, 1, 0, {{{"", true}, {}, {}, {}}}),
                   Report(2, kQ1, 1, 100, {{{"", false}, {}, {}, {}}}),
                   Report(3, kQ1, 1, 200, {{{"1A", true, 50}, {}, {}, {}}})},
                  "1A matches=1 losses=0\n  1 field 1 station 0 battery 50 quality 200\n"},
        // Each loss belongs to the name the station carried when it went;
        // the second name's loss lasts to the match's last report.
        TableCase{"TwoNamesOnOneStation",
                  {Report(1, kQ1, 1, 0, {{{"1A", true}, {}, {}, {}}}),
                   Report(2, kQ1, 1, 100, {{{"1A", false}, {}, {}, {}}}),
                   Report(3, kQ1, 1, 300, {{{"9Z", true, 40, 10}, {}, {}, {}}}),
                   Report(4, kQ1, 1, 400, {{{"9Z", false}, {}, {}, {}}}),
                   Report(5, kQ1, 1, 1000, {{{"", false}, {}, {}, {}}})},
                  "1A matches=1 losses=1\n  1 field 1 station 0 battery 90 quality 200"
                  " lost@100+200\n"
                  "9Z matches=1 losses=1\n  1 field 1 station 0 battery 40 quality 10"
                  " lost@400+600\n"},
        // A match number replayed on another field is a second entry; the
        // link of each field is followed apart.
        TableCase{"LossesOnTwoFields",
                  {Report(1, kQ1, 1, 0, {{{"1A", true}, {}, {}, {}}}),
                   Report(2, kQ1, 2, 0, {{{"1A", true}, {}, {}, {}}}),
                   Report(3, kQ1, 1, 50, {{{"1A", false}, {}, {}, {}}}),
                   Report(4, kQ1, 2, 80, {{{"1A", false}, {}, {}, {}}}),
                   Report(5, kQ1, 1, 90, {{{"1A", true}, {}, {}, {}}})},
                  "1A matches=2 losses=2\n  1 field 1 station 0 battery 90 quality 200"
                  " lost@50+40\n"
                  "  1 field 2 station 0 battery 90 quality 200 lost@80+10\n"},
        // Never connected: no loss and no lowest values, as on the timeline.
        TableCase{"NeverConnected",
                  {Report(1, kQ1, 1, 0, {{{"1A", false}, {}, {}, {}}}),
                   Report(2, kQ1, 1, 100, {{{"1A", false, 0, 0}, {}, {}, {}}})},
                  "1A matches=1 losses=0\n  1 field 1 station 0 battery none quality none\n"}),
    [](const testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

TEST(TeamTable, ListsByNameBytewiseInPagesAfterTheCursor) {
  TeamTable table;
  // "\xC3\xA9" sorts after every ASCII name, "B" before "a".
  table.Apply(Report(1, kQ1, 1, 0, {{{"a"}, {"B"}, {"\xC3\xA9"}, {"A b"}}}));
  TeamListPage first = table.List(2, std::nullopt);
  ASSERT_EQ(first.teams.size(), 2u);
  EXPECT_EQ(first.teams[0].team, "A b");
  EXPECT_EQ(first.teams[1].team, "B");
  ASSERT_TRUE(first.next);
  TeamListPage second = table.List(2, first.next);
  ASSERT_EQ(second.teams.size(), 2u);
  EXPECT_EQ(second.teams[0].team, "a");
  EXPECT_EQ(second.teams[1].team, "\xC3\xA9");
  EXPECT_FALSE(second.next);
  EXPECT_FALSE(table.Matches("nobody", 10));
}

TEST(TeamTable, GivesTheNewestEntriesUpToItsMaximumInTimeOrder) {
  TeamTable table;
  for (int64_t num = 1; num <= 5; ++num) {
    table.Apply(Report(num, MatchKey{2, 1, num}, 1, 0, {{{"1A"}, {}, {}, {}}}));
  }
  const std::vector<TeamMatch> newest = *table.Matches("1A", 2);
  ASSERT_EQ(newest.size(), 2u);
  EXPECT_EQ(newest[0].match.num, 4);
  EXPECT_EQ(newest[1].match.num, 5);
}

TEST(TeamTable, AFloodOfNamesInOneMatchStopsAtItsCap) {
  TeamTableLimits limits;
  limits.max_entries_per_match = 8;
  TeamTable table(limits);
  for (int64_t i = 0; i < 100; ++i) {
    const std::string name = "N" + std::to_string(i);
    table.Apply(Report(i + 1, kQ1, 1, i, {{{name.c_str()}, {}, {}, {}}}));
  }
  EXPECT_EQ(table.entry_count(), 8u);
  EXPECT_EQ(table.team_count(), 8u);
}

TEST(TeamTable, PastItsLimitsDropsTheMatchesWithFewestReportsAndKeepsThemOut) {
  TeamTableLimits limits;
  limits.max_matches = 8;
  TeamTable table(limits);
  // The tournament's match, with many reports, then one-report identities.
  for (int64_t i = 0; i < 50; ++i) {
    table.Apply(Report(i + 1, kQ1, 1, i * 50, {{{"1A"}, {}, {}, {}}}));
  }
  for (int64_t num = 100; num < 120; ++num) {
    const std::string name = "F" + std::to_string(num);
    table.Apply(Report(num, MatchKey{9, 1, num}, 1, 0, {{{name.c_str()}, {}, {}, {}}}));
    table.DropPastLimits();
  }
  EXPECT_LE(table.match_count(), 8u);
  ASSERT_TRUE(table.Matches("1A", 10));
  EXPECT_EQ(table.Matches("1A", 10)->front().reports, 50);
  EXPECT_FALSE(table.Matches("F100", 10)) << "dropped first";
  // A dropped match's later reports stay out.
  table.Apply(Report(200, MatchKey{9, 1, 100}, 1, 10, {{{"F100"}, {}, {}, {}}}));
  EXPECT_FALSE(table.Matches("F100", 10));
}

}  // namespace
}  // namespace fieldindex
