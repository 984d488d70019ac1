/*
 * Drives the index with made-up status reports of one match, as the receiver would: rows are
 * recorded, then settled as committed or rolled back. The results are compared as text lines,
 * which leave out the ids so that a live index and a rebuilt one can be matched. No clock thread
 * runs; each test calls CheckSilence with the time it wants, which keeps the outcome independent
 * of real time.
 */
#include "kestrand/fieldindex/incident_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrand/fieldindex/field_indexes.h"
#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"

namespace fieldindex {
using namespace k4fieldlog;  // NOLINT(google-build-using-namespace)
namespace {

constexpr uint16_t kConnected = 0x0001;

// A status report of match 2-1-`num` on field 1-1, `millis` after 10:00,
// with `name` at Red 1, and the match timer at `timer`.
OwnedK4commRow ReportRow(int64_t num, const char* name, bool connected, int64_t millis,
                         uint32_t timer) {
  k4field::SystemStatus status;
  status.TeamStatus[0].TeamName = testkit::Name(name);
  status.TeamStatus[0].Status = k4field::TeamStatusFlags(connected ? kConnected : 0);
  // Battery and radio readings stay the same in each report and start no incident of their own, so
  // the expected lists hold only link losses and silences.
  status.TeamStatus[0].BatteryLevel = 70;
  status.TeamStatus[0].RadioQuality = 90;
  status.FieldMatchTimer = timer;
  const std::vector<uint8_t> payload = testkit::EncodeReport(status);
  OwnedK4commRow row;
  char time[32];
  std::snprintf(time, sizeof time, "2026-05-06 10:%02d:%02d.%03d", static_cast<int>(millis / 60000),
                static_cast<int>(millis / 1000 % 60), static_cast<int>(millis % 1000));
  row.timestamp = time;
  row.dir = "R";
  row.fieldset_id = 1;
  row.field_id = 1;
  row.match_round = 2;
  row.match_instance = 1;
  row.match_num = num;
  row.data.assign(payload.begin(), payload.end());
  return row;
}

// Every incident, newest first, without its id (a rebuild numbers anew).
std::vector<std::string> Lines(const IncidentIndex& index) {
  std::vector<std::string> lines;
  const std::optional<IncidentPage> page = index.List({}, kMaxIncidentPage, std::nullopt);
  // Tells an index that is not ready from one that is ready and empty.
  if (!page) return {"not ready"};
  for (const Incident& i : page->incidents) {
    // A fieldSilent has no team, which leaves two spaces after the match number in the expected
    // lines.
    lines.push_back(std::string(problems::ProblemName(i.kind)) + " Q" +
                    std::to_string(i.match.num) + " " + i.team + " " + i.start + " @" +
                    std::to_string(i.at_ms) + " " +
                    (i.lasted_ms ? std::to_string(*i.lasted_ms) : std::string("ongoing")));
  }
  return lines;
}

IncidentLimits NoClock() { return IncidentLimits{.clock_interval = std::chrono::milliseconds(0)}; }

TEST(IncidentIndexTest, TakesInCommittedBatchesOnly) {
  testkit::SqliteK4comm table;
  IncidentIndex index(NoClock());
  index.Build(table.database());
  // Checked without WaitBuilt: over an empty table the index has to be ready when Build returns.
  ASSERT_TRUE(index.ready());

  testkit::RecordStored(index, 1, ReportRow(1, "1A", true, 0, 0));
  testkit::RecordStored(index, 2, ReportRow(1, "1A", false, 1000, 0));
  index.Settle(false);  // rolled back: no incident, nothing for the live feed
  EXPECT_EQ(Lines(index), (std::vector<std::string>{}));
  EXPECT_TRUE(index.TakeChanges().empty());

  // The same rowids come again, as after a real rollback. Had the first pair reached the table,
  // the link would already count as lost here.
  testkit::RecordStored(index, 1, ReportRow(1, "1A", true, 0, 0));
  testkit::RecordStored(index, 2, ReportRow(1, "1A", false, 1000, 0));
  index.Settle(true);
  EXPECT_EQ(Lines(index),
            (std::vector<std::string>{"linkLost Q1 1A 2026-05-06 10:00:01.000 @1000 ongoing"}));
  const std::vector<Incident> changes = index.TakeChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes[0].ongoing());
}

TEST(IncidentIndexTest, ARestartRebuildsTheSameIncidentsFromTheStoredRows) {
  testkit::SqliteK4comm table;
  IncidentIndex live(NoClock());
  live.Build(table.database());
  // The rows as the receiver stores them, one batch each, with a silence
  // the clock sees in between (the match is running: its timer counts).
  int64_t rowid = 0;
  // rowid is counted by hand and has to match the one the table gives the inserted row.
  auto arrive = [&](const OwnedK4commRow& row) {
    ASSERT_TRUE(table.Insert(row));
    testkit::RecordStored(live, ++rowid, row);
    live.Settle(true);
  };
  arrive(ReportRow(1, "1A", true, 0, 120000));
  arrive(ReportRow(1, "1A", true, 500, 119500));
  arrive(ReportRow(1, "1A", false, 1000, 119000));
  arrive(ReportRow(1, "1A", true, 2000, 118000));
  // The base is 10:00:00 on the reports' day, counted as UTC. The last report came at 2000, so at
  // 6000 the field has been quiet for 4000 ms and a silence opens, dated back to 2000.
  live.CheckSilence(1778061600000 + 6000);
  // Ends that silence after 8000 - 2000 = 6000 ms and starts the second link loss.
  arrive(ReportRow(1, "1A", false, 8000, 112000));
  arrive(ReportRow(1, "1A", false, 8500, 111500));
  // Ends with a running match: silent, and so ongoing once rebuilt too.
  live.CheckSilence(1778061600000 + 20000);
  const std::vector<std::string> expected = {
      "fieldSilent Q1  2026-05-06 10:00:08.500 @8500 ongoing",
      "linkLost Q1 1A 2026-05-06 10:00:08.000 @8000 ongoing",
      "fieldSilent Q1  2026-05-06 10:00:02.000 @2000 6000",
      "linkLost Q1 1A 2026-05-06 10:00:01.000 @1000 1000",
  };
  EXPECT_EQ(Lines(live), expected);

  FieldIndexes restarted({}, {}, NoClock());
  restarted.Build(table.database());
  restarted.WaitBuilt();
  ASSERT_TRUE(restarted.incidents().ready());
  // The gap from 2000 to 8000 is found again from the rows alone, but nothing stored follows 8500,
  // so the last silence needs a check here too.
  restarted.incidents().CheckSilence(1778061600000 + 20000);
  EXPECT_EQ(Lines(restarted.incidents()), expected);
}

TEST(IncidentIndexTest, ReportsSettledWhileTheBuildReadsFollowTheStoredOnes) {
  testkit::SqliteK4comm table;
  ASSERT_TRUE(table.Insert(ReportRow(1, "1A", true, 0, 0)));
  IncidentIndex index(NoClock());
  // Settled before the build starts, so it waits as an early report, and the build reads only up
  // to rowid 1. The timer stands at 0 in both reports, so the 5000 ms between them are no silence.
  testkit::RecordStored(index, 2, ReportRow(1, "1A", false, 5000, 0));
  index.Settle(true);
  EXPECT_FALSE(index.List({}, 10, std::nullopt));
  EXPECT_FALSE(index.State().ready);
  index.Build(table.database());
  index.WaitBuilt();
  // The @5000 shows that the stored row was applied first: match time counts from its report at 0.
  EXPECT_EQ(Lines(index),
            (std::vector<std::string>{"linkLost Q1 1A 2026-05-06 10:00:05.000 @5000 ongoing"}));
  // What happened during the build is news to the live feed.
  EXPECT_EQ(index.TakeChanges().size(), 1u);
}

}  // namespace
}  // namespace fieldindex
