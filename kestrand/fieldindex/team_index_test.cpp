/*
 * Drives TeamIndex with status reports stored in an SQLite table, which Build reads, and with
 * reports recorded one by one, which count only once Settle commits them. The tests check each
 * team's matches, link losses and report counts after a build, after a rollback with its replay,
 * and when a batch is settled before the build starts. The last test builds through FieldIndexes
 * and follows one loss over a window's edge.
 */
#include "kestrand/fieldindex/team_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrand/fieldindex/field_indexes.h"
#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"

namespace fieldindex {
// The field log's rows, export and test data, which these tests drive.
using namespace k4fieldlog;  // NOLINT(google-build-using-namespace)
namespace {

// The status bit ReportRow sets for a linked station; a status of 0 reads as a lost link.
constexpr uint16_t kConnected = 0x0001;

// A status report of match 2-1-`num` on field 1-1 with `name` at Red 1.
OwnedK4commRow ReportRow(int64_t num, const char* name, bool connected, int second) {
  k4field::SystemStatus status;
  status.TeamStatus[0].TeamName = testkit::Name(name);
  status.TeamStatus[0].Status = k4field::TeamStatusFlags(connected ? kConnected : 0);
  status.TeamStatus[0].BatteryLevel = 70;
  const std::vector<uint8_t> payload = testkit::EncodeReport(status);
  OwnedK4commRow row;
  // Seconds below 10 get a leading zero, so 5 gives 10:00:05.000; `second` must stay below 60.
  // Losses are measured between these times, so one second here is 1000 in the expected values.
  row.timestamp =
      "2026-05-06 10:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second) + ".000";
  row.dir = "R";
  row.fieldset_id = 1;
  row.field_id = 1;
  row.match_round = 2;
  row.match_instance = 1;
  row.match_num = num;
  row.data.assign(payload.begin(), payload.end());
  return row;
}

// An empty list can mean not ready, unknown or no matches, so a test that must tell these apart
// looks at ready() or the state itself.
std::vector<int64_t> MatchNums(const TeamIndex& index, const char* team) {
  std::vector<int64_t> nums;
  const TeamHistory history = index.Matches(team);
  if (history.state != TeamHistory::State::kFound) return nums;
  for (const TeamMatch& match : history.matches) nums.push_back(match.match.num);
  return nums;
}

TEST(TeamIndex, BuildsFromTheStoredRowsThenTakesInCommittedBatchesOnly) {
  testkit::SqliteK4comm table;
  ASSERT_TRUE(table.Insert(ReportRow(1, "1A", true, 0)));
  ASSERT_TRUE(table.Insert(ReportRow(1, "1A", false, 2)));
  // Not a status report: says nothing of teams.
  OwnedK4commRow other = ReportRow(9, "9Z", true, 3);
  other.dir = "S";
  ASSERT_TRUE(table.Insert(other));

  // Declared after the table, so the index and its build thread go before the database they read.
  TeamIndex index;
  index.Build(table.database());
  index.WaitBuilt();
  ASSERT_TRUE(index.ready());
  EXPECT_EQ(MatchNums(index, "1A"), (std::vector<int64_t>{1}));
  EXPECT_EQ(MatchNums(index, "9Z"), (std::vector<int64_t>{}));

  // A batch rolled back leaves nothing; its replay, committed, counts once.
  testkit::RecordStored(index, 4, ReportRow(2, "1A", true, 10));
  index.Settle(false);
  EXPECT_EQ(MatchNums(index, "1A"), (std::vector<int64_t>{1}));
  // The replay uses rowid 4 again, as the rollback gave that rowid up.
  testkit::RecordStored(index, 4, ReportRow(2, "1A", true, 10));
  testkit::RecordStored(index, 5, ReportRow(2, "1A", false, 12));
  testkit::RecordStored(index, 6, ReportRow(2, "1A", true, 15));
  index.Settle(true);
  EXPECT_EQ(MatchNums(index, "1A"), (std::vector<int64_t>{1, 2}));

  const std::vector<TeamMatch> history = index.Matches("1A").matches;
  ASSERT_EQ(history.size(), 2u);
  // Match 1's loss lasts to its last report; match 2's until the link came back.
  EXPECT_EQ(history[0].link_losses, (std::vector<TeamLoss>{{2000, 0}}));
  // Times count from the match's own first report: connected at 10 s, lost at 12 s, back at 15 s,
  // so the loss starts at 2000 and lasts 3000.
  EXPECT_EQ(history[1].link_losses, (std::vector<TeamLoss>{{2000, 3000}}));
  EXPECT_EQ(history[1].lowest_battery, uint8_t{70});
  EXPECT_EQ(history[1].first_time, "2026-05-06 10:00:10.000");
  EXPECT_EQ(history[1].last_time, "2026-05-06 10:00:15.000");
  const std::optional<TeamListPage> list = index.List(10, std::nullopt);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->teams, (std::vector<TeamCount>{{"1A", 2, 2}}));
}

// There is no WaitBuilt here: Build itself must have made the index ready by the time it returns.
// The unknown state, unlike the not-ready one, shows that the index did answer.
TEST(TeamIndex, AnEmptyTableIsReadyAtOnce) {
  testkit::SqliteK4comm table;
  TeamIndex index;
  index.Build(table.database());
  EXPECT_TRUE(index.ready());
  EXPECT_EQ(index.Matches("1A").state, TeamHistory::State::kUnknown);
}

TEST(TeamIndex, ReportsSettledWhileTheBuildReadsFollowTheStoredOnes) {
  testkit::SqliteK4comm table;
  ASSERT_TRUE(table.Insert(ReportRow(1, "1A", true, 0)));
  TeamIndex index;
  // Settled before the build: kept aside, taken in after the stored rows.
  testkit::RecordStored(index, 2, ReportRow(1, "1A", false, 5));
  // Settling sets the first settled rowid to 2, so LastToRead stops the build at rowid 1 and no
  // report is taken in twice.
  index.Settle(true);
  EXPECT_FALSE(index.ready());
  index.Build(table.database());
  index.WaitBuilt();
  const std::vector<TeamMatch> history = index.Matches("1A").matches;
  ASSERT_EQ(history.size(), 1u);
  // The loss at 5 s is also the last report, so it is still open and has length 0. The two reports
  // counted are the stored one and the queued one.
  EXPECT_EQ(history[0].link_losses, (std::vector<TeamLoss>{{5000, 0}}));
  EXPECT_EQ(history[0].reports, 2);
}

TEST(FieldIndexes, OneReadBuildsBothAndFollowsALinkLossAcrossTheReadsWindows) {
  testkit::SqliteK4comm table;
  ASSERT_TRUE(table.Insert(ReportRow(1, "1A", true, 0)));
  ASSERT_TRUE(table.Insert(ReportRow(1, "1A", false, 2)));
  // Copies of the disconnected report fill rowids 3 to past the first
  // window's end, so the loss goes on in a window another thread reads.
  const int64_t copies = kBuildWindow + 100;
  ASSERT_TRUE(
      table.database()
          .Exec("INSERT INTO k4comm (timestamp, dir, fieldset_id, field_id, match_round, "
                "match_instance, match_num, data) SELECT timestamp, dir, fieldset_id, "
                "field_id, match_round, match_instance, match_num, data FROM k4comm, "
                "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(copies) + ") SELECT i FROM n) WHERE k4comm.rowid = 2")
          .ok());
  // Ends the loss: it began at 2 s and the link is back at 30 s, hence 28000 below. The copies all
  // carry the time of second 2, so they add reports but no time.
  ASSERT_TRUE(table.Insert(ReportRow(1, "1A", true, 30)));
  ASSERT_TRUE(table.Insert(ReportRow(1, "1A", true, 40)));

  FieldIndexes indexes;
  indexes.Build(table.database());
  indexes.WaitBuilt();
  ASSERT_TRUE(indexes.directory().ready());
  ASSERT_TRUE(indexes.teams().ready());
  const std::optional<MatchSummary> match = indexes.directory().Find(MatchKey{2, 1, 1});
  ASSERT_TRUE(match);
  // The copies plus the two reports before them and the two after.
  EXPECT_EQ(match->rows, copies + 4);
  const TeamHistory found = indexes.teams().Matches("1A");
  ASSERT_EQ(found.state, TeamHistory::State::kFound);
  const std::vector<TeamMatch>& history = found.matches;
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].link_losses, (std::vector<TeamLoss>{{2000, 28000}}));
  EXPECT_EQ(history[0].reports, copies + 4);
}

}  // namespace
}  // namespace fieldindex
