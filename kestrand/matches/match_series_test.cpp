/*
 * Checks how export rows become a MatchSeries and how a series is thinned for the charts. Report
 * fills a status record, Row encodes it beside a stored time text, and the SeriesBuilder tests
 * hand such rows to Add and look at what Finish returns, so decoding, sorting and counting are
 * tested together. The ChartPoints test needs no rows and makes its samples directly with Sample.
 */
#include "kestrand/matches/match_series.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrand/k4fieldlog/testing/datagrams.h"

namespace matches {
namespace {

using k4fieldlog::ExportRow;

// Team 0 takes the arguments and team 3 only a battery level, which shows that the last slot is
// decoded too; no other team gets a name. `team0_name` must fit in TeamName.bytes, as the copy
// takes its whole length.
k4field::SystemStatus Report(const std::string& team0_name, uint16_t status, uint8_t field_bits,
                             uint8_t battery) {
  k4field::SystemStatus s;
  std::copy(team0_name.begin(), team0_name.end(), s.TeamStatus[0].TeamName.bytes.begin());
  s.TeamStatus[0].Status = k4field::TeamStatusFlags(status);
  s.TeamStatus[0].FieldBits = k4field::FieldBits(field_bits);
  s.TeamStatus[0].BatteryLevel = battery;
  s.TeamStatus[0].RadioQuality = 200;
  s.TeamStatus[0].RadioRSSI = -60;
  s.TeamStatus[3].BatteryLevel = 55;
  return s;
}

ExportRow Row(const std::string& time, const k4field::SystemStatus& status) {
  return ExportRow{time, k4fieldlog::testkit::EncodeReport(status)};
}

TEST(ModeOf, DisabledWinsThenAutonomousThenDriverControl) {
  // 0x38 sets all three mode bits and 0xC7 every bit but those three, so the table covers both the
  // order of precedence and the bits that must not give a mode.
  const std::pair<uint8_t, TeamMode> cases[] = {
      {0x00, TeamMode::kNone},         {0x01, TeamMode::kNone},  // Connected alone is no mode
      {0x08, TeamMode::kDisabled},     {0x10, TeamMode::kAutonomous},
      {0x20, TeamMode::kDriverControl}, {0x18, TeamMode::kDisabled},
      {0x30, TeamMode::kAutonomous},   {0x38, TeamMode::kDisabled},
      {0xC7, TeamMode::kNone},
  };
  for (const auto& [bits, mode] : cases) {
    // The cast prints the failing bits as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(ModeOf(k4field::FieldBits(bits)), mode) << static_cast<int>(bits);
  }
  EXPECT_EQ(ModeName(TeamMode::kDriverControl), "Driver control");
  EXPECT_EQ(ModeName(TeamMode::kNone), "No mode");
}

TEST(SeriesBuilder, DecodesEachReportOnATimeAxisFromTheFirst) {
  SeriesBuilder builder;
  // Two Add calls: the first report found in one chunk must still be the zero of the axis for the
  // next.
  const std::vector<ExportRow> first_chunk = {
      Row("2024-05-06 12:00:00.500", Report("1234A", 0x0001, 0x10, 90)),
      Row("2024-05-06 12:00:01.000", Report("1234A", 0x0000, 0x10, 0)),
  };
  // The row without a readable time is dropped and counted, so its values must turn up nowhere.
  // The three-byte payload has a good time and therefore stays as a sample of defaults.
  const std::vector<ExportRow> second_chunk = {
      Row("not a time", Report("never", 0x0001, 0x20, 1)),
      ExportRow{"2024-05-06 12:00:02.250", {1, 2, 3}},  // too short: the all-zero record
      Row("2024-05-06 12:00:03.000", Report("<b>9Z", 0x0001, 0x20, 80)),
  };
  builder.Add(first_chunk);
  builder.Add(second_chunk);
  const MatchSeries series = std::move(builder).Finish();

  ASSERT_EQ(series.samples.size(), 4u);
  const std::vector<int64_t> times = {series.samples[0].millis, series.samples[1].millis,
                                      series.samples[2].millis, series.samples[3].millis};
  // Counted from 12:00:00.500: 01.000 is 500, 02.250 is 1750 and 03.000 is 2500.
  EXPECT_EQ(times, (std::vector<int64_t>{0, 500, 1750, 2500}));
  EXPECT_EQ(series.samples[0].teams[0],
            (TeamSample{true, TeamMode::kAutonomous, 90, 200, -60}));
  EXPECT_EQ(series.samples[1].teams[0].connected, false);
  EXPECT_EQ(series.samples[2].teams[0], TeamSample{});
  EXPECT_EQ(series.samples[3].teams[0].mode, TeamMode::kDriverControl);
  EXPECT_EQ(series.samples[3].teams[3].battery, 55);
  // Names from the last report, as the field page shows them.
  EXPECT_EQ(series.names, (std::array<std::string, 4>{"<b>9Z", "(blank)", "(blank)", "(blank)"}));
  EXPECT_EQ(series.first_time, "2024-05-06 12:00:00.500");
  EXPECT_EQ(series.last_time, "2024-05-06 12:00:03.000");
  EXPECT_EQ(series.length_millis(), 2500);
  EXPECT_EQ(series.unreadable_times, 1);
  EXPECT_EQ(series.left_out, 0);
}

TEST(SeriesBuilder, SortsReportsStoredOutOfTimeOrderAndKeepsTiesInRowOrder) {
  SeriesBuilder builder;
  // The batteries tell the rows apart: stored as 2, 1, 3, they must come out as 1, 2, 3. A becomes
  // the zero although it was added second, which puts B and C both at 1000.
  const std::vector<ExportRow> rows = {
      Row("2024-05-06 12:00:02.000", Report("B", 0x0001, 0, 2)),
      Row("2024-05-06 12:00:01.000", Report("A", 0x0001, 0, 1)),  // the clock was set back
      Row("2024-05-06 12:00:02.000", Report("C", 0x0001, 0, 3)),
  };
  builder.Add(rows);
  const MatchSeries series = std::move(builder).Finish();
  ASSERT_EQ(series.samples.size(), 3u);
  EXPECT_EQ(series.samples[0].teams[0].battery, 1);
  EXPECT_EQ(series.samples[1].teams[0].battery, 2);
  EXPECT_EQ(series.samples[2].teams[0].battery, 3);
  EXPECT_EQ(series.samples[2].millis, 1000);
  EXPECT_EQ(series.names[0], "C");  // the last of the latest
  EXPECT_EQ(series.first_time, "2024-05-06 12:00:01.000");
}

TEST(SeriesBuilder, NoReportsGiveAnEmptySeries) {
  const MatchSeries series = SeriesBuilder().Finish();
  EXPECT_TRUE(series.samples.empty());
  EXPECT_EQ(series.length_millis(), 0);
  // Without a report the names stay empty strings; "(blank)" comes only from a decoded report.
  EXPECT_EQ(series.names[0], "");
}

TEST(SeriesBuilder, KeepsAtMostTheCapAndCountsTheRest) {
  SeriesBuilder builder;
  // All rows share one readable time, so only the cap can leave any out.
  const std::vector<ExportRow> rows(kMaxSeriesSamples + 3,
                                    Row("2024-05-06 12:00:00.000", Report("A", 1, 0, 50)));
  builder.Add(rows);
  const MatchSeries series = std::move(builder).Finish();
  EXPECT_EQ(series.samples.size(), kMaxSeriesSamples);
  EXPECT_EQ(series.left_out, 3);
}

// Quality rises with the battery and RSSI falls, so a run's lowest RSSI comes from the sample with
// its highest battery. That shows whether each field's minimum is taken on its own. Batteries up
// to 128 keep both casts in range.
MatchSample Sample(int64_t millis, bool connected, uint8_t battery, TeamMode mode = TeamMode::kNone) {
  MatchSample s;
  s.millis = millis;
  for (TeamSample& team : s.teams) {
    team = TeamSample{connected, mode, battery, static_cast<uint8_t>(battery + 100),
                      static_cast<int8_t>(-battery)};
  }
  return s;
}

TEST(ChartPoints, MergesRunsIntoTheirWorstSoAShortLossStillShows) {
  const std::vector<MatchSample> samples = {
      Sample(0, true, 90),  Sample(100, false, 80, TeamMode::kAutonomous),  // run 1
      Sample(200, true, 70), Sample(300, true, 95, TeamMode::kDriverControl),  // run 2
      Sample(400, true, 60),                                                   // run 3
  };
  EXPECT_EQ(ChartPoints(samples, 5), samples);
  EXPECT_EQ(ChartPoints(samples, 0), samples);
  // Five samples for three points make runs of two, two and one. In run 1 the batteries 90 and 80
  // give battery 80 and quality 180, but RSSI -90 from the other sample.
  const std::vector<MatchSample> points = ChartPoints(samples, 3);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].millis, 0);
  EXPECT_EQ(points[0].teams[2], (TeamSample{false, TeamMode::kAutonomous, 80, 180, -90}));
  EXPECT_EQ(points[1].millis, 200);
  EXPECT_EQ(points[1].teams[0], (TeamSample{true, TeamMode::kDriverControl, 70, 170, -95}));
  EXPECT_EQ(points[2], samples[4]);
}

}  // namespace
}  // namespace matches
