#include "kestrand/k4fieldlog/status_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kestrand/k4fieldlog/testing/datagrams.h"

namespace k4fieldlog {
namespace {

using testkit::EncodeReport;
using testkit::SampleStatus;

TEST(StatusTable, FirstReportCreatesTheDecodedRecordUnderItsKey) {
  StatusTable table;
  EXPECT_FALSE(table.Find(258).has_value());
  table.ApplyReport(MakeFieldKey(1, 2), EncodeReport(SampleStatus(1)));
  ASSERT_TRUE(table.Find(258).has_value());
  EXPECT_EQ(*table.Find(258), SampleStatus(1));
  EXPECT_EQ(table.Fields(), (std::vector<field>{{1, 2}}));
}

TEST(StatusTable, SecondReportReplacesEveryDecodedMember) {
  StatusTable table;
  table.ApplyReport(258, EncodeReport(SampleStatus(1)));
  table.ApplyReport(258, EncodeReport(SampleStatus(2)));
  k4field::SystemStatus expected = SampleStatus(2);
  expected._ = 0;  // the reserved byte is never decoded
  EXPECT_EQ(*table.Find(258), expected);
}

TEST(StatusTable, ShortReportKeepsTheRecordAsItWas) {
  StatusTable table;
  // A new field first heard with a short report gets an all-zero record.
  table.ApplyReport(MakeFieldKey(3, 4), std::vector<uint8_t>(50, 0xFF));
  EXPECT_EQ(*table.Find(MakeFieldKey(3, 4)), k4field::SystemStatus{});
  // A known field keeps its last whole report.
  table.ApplyReport(258, EncodeReport(SampleStatus(1)));
  table.ApplyReport(258, std::vector<uint8_t>(121, 0xFF));
  EXPECT_EQ(*table.Find(258), SampleStatus(1));
}

TEST(StatusTable, PageDataHoldsTheRecordAndTheSortedFields) {
  StatusTable table;
  for (auto [set, id] : {std::pair{2, 1}, {1, 3}, {1, 2}, {0, 255}}) {
    table.ApplyReport(MakeFieldKey(set, id), EncodeReport(SampleStatus(static_cast<uint8_t>(id))));
  }
  const std::optional<data> page = table.CopyPageData(1, 3);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->Status, SampleStatus(3));
  EXPECT_EQ(page->CurFieldSetID, 1);
  EXPECT_EQ(page->CurFieldID, 3);
  EXPECT_EQ(page->Fields, (std::vector<field>{{0, 255}, {1, 2}, {1, 3}, {2, 1}}));

  EXPECT_FALSE(table.CopyPageData(1, 4).has_value());
  EXPECT_FALSE(table.CopyPageData(-1, 3).has_value());
  EXPECT_FALSE(table.CopyPageData(1, 256).has_value());
}

TEST(StatusTable, KeepsTheStampOfTheLastReportShortOrNot) {
  StatusTable table;
  const auto t0 = std::chrono::steady_clock::now();
  const ReportStamp first{1, 2, 300, "2026-12-17 10:11:12.345", t0};
  const ReportStamp second{5, 1, 4660, "2026-12-17 10:11:13.000", t0 + std::chrono::seconds(1)};
  table.ApplyReport(258, EncodeReport(SampleStatus(1)), first);
  ASSERT_TRUE(table.FindReport(258).has_value());
  EXPECT_EQ(table.FindReport(258)->stamp, first);
  EXPECT_EQ(table.FindReport(258)->reports, 1u);
  // A short report changes no member of the record, but it did arrive.
  table.ApplyReport(258, std::vector<uint8_t>(10, 0xFF), second);
  const std::optional<FieldReport> report = table.FindReport(258);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->key, 258);
  EXPECT_EQ(report->record, SampleStatus(1));
  EXPECT_EQ(report->stamp, second);
  EXPECT_EQ(report->reports, 2u);
  EXPECT_FALSE(table.FindReport(259).has_value());
}

TEST(StatusTable, ReportsComeSortedByFieldSetThenField) {
  StatusTable table;
  for (FieldKey key : {MakeFieldKey(2, 1), MakeFieldKey(1, 3), MakeFieldKey(1, 2)}) {
    table.ApplyReport(key, EncodeReport(SampleStatus(static_cast<uint8_t>(key))));
  }
  auto keys_of = [](const std::vector<FieldReport>& reports) {
    std::vector<FieldKey> keys;
    for (const FieldReport& report : reports) keys.push_back(report.key);
    return keys;
  };
  EXPECT_EQ(keys_of(table.Reports()),
            (std::vector<FieldKey>{MakeFieldKey(1, 2), MakeFieldKey(1, 3), MakeFieldKey(2, 1)}));
  // Asked for some: sorted, once each, and only those that reported.
  const std::vector<FieldKey> asked = {MakeFieldKey(2, 1), MakeFieldKey(9, 9), MakeFieldKey(1, 2),
                                       MakeFieldKey(2, 1)};
  const std::vector<FieldReport> some = table.Reports(asked);
  EXPECT_EQ(keys_of(some), (std::vector<FieldKey>{MakeFieldKey(1, 2), MakeFieldKey(2, 1)}));
  EXPECT_EQ(some[1].record, SampleStatus(static_cast<uint8_t>(MakeFieldKey(2, 1))));
}

TEST(StatusTable, EveryReportMarksItsFieldUntilTaken) {
  StatusTable table;
  EXPECT_TRUE(table.TakeChanged().changed.empty());
  table.ApplyReport(MakeFieldKey(255, 255), EncodeReport(SampleStatus(1)));
  table.ApplyReport(MakeFieldKey(1, 2), EncodeReport(SampleStatus(1)));
  table.ApplyReport(MakeFieldKey(0, 0), std::vector<uint8_t>(5, 0));  // short: still a report
  table.ApplyReport(MakeFieldKey(1, 2), EncodeReport(SampleStatus(2)));
  EXPECT_EQ(table.TakeChanged().changed, (std::vector<FieldKey>{0, 258, 65535}));
  EXPECT_TRUE(table.TakeChanged().changed.empty()) << "taking clears the marks";
  table.ApplyReport(MakeFieldKey(0, 63), EncodeReport(SampleStatus(3)));
  table.ApplyReport(MakeFieldKey(0, 64), EncodeReport(SampleStatus(3)));
  EXPECT_EQ(table.TakeChanged().changed, (std::vector<FieldKey>{63, 64}))
      << "both sides of a word edge";
}

// Four linked teams in driver control, their readings well clear of the
// thresholds, the match at `timer_ms`.
k4field::SystemStatus Playing(uint32_t timer_ms = 1000) {
  k4field::SystemStatus status;
  const char* names[] = {"1234A", "5678B", "90C", "12D"};
  for (size_t s = 0; s < k4field::kTeamCount; ++s) {
    k4field::TeamStatus& team = status.TeamStatus[s];
    team.TeamName = testkit::Name(names[s]);
    team.Status = k4field::TeamStatusFlags{0x0001};  // Connected
    team.FieldBits = k4field::FieldBits{0x20};       // DriverControl
    team.BatteryLevel = 90;
    team.RadioQuality = 200;
  }
  status.FieldMatchTimer = timer_ms;
  return status;
}

// A report is urgent when it changes a station's team, link, mode or
// problem states, and routine otherwise; both mark the field as changed.
TEST(StatusTable, AChangeOfTeamLinkModeOrProblemStatesIsUrgent) {
  using Change = void (*)(k4field::SystemStatus&);
  struct Case {
    const char* name;
    Change change;
    bool urgent;
  };
  const Case cases[] = {
      {"the timer", [](k4field::SystemStatus& s) { s.FieldMatchTimer += 50; }, false},
      {"battery above its threshold",
       [](k4field::SystemStatus& s) { s.TeamStatus[1].BatteryLevel = 20; }, false},
      {"radio above its threshold",
       [](k4field::SystemStatus& s) {
         s.TeamStatus[2].RadioQuality = 50;
         s.TeamStatus[2].RadioRSSI = -90;
       },
       false},
      {"a flag that is no mode",
       [](k4field::SystemStatus& s) { s.TeamStatus[0].FieldBits = k4field::FieldBits{0x21}; },
       false},
      {"battery under its threshold",
       [](k4field::SystemStatus& s) { s.TeamStatus[1].BatteryLevel = 19; }, true},
      {"radio under its threshold",
       [](k4field::SystemStatus& s) { s.TeamStatus[3].RadioQuality = 49; }, true},
      {"a link drop",
       [](k4field::SystemStatus& s) { s.TeamStatus[3].Status = k4field::TeamStatusFlags{0}; },
       true},
      {"the mode",
       [](k4field::SystemStatus& s) { s.TeamStatus[0].FieldBits = k4field::FieldBits{0x28}; },
       true},
      {"another team",
       [](k4field::SystemStatus& s) { s.TeamStatus[2].TeamName = testkit::Name("90D"); }, true},
      {"a team leaving", [](k4field::SystemStatus& s) { s.TeamStatus[2] = k4field::TeamStatus{}; },
       true},
  };
  for (const Case& c : cases) {
    StatusTable table;
    table.ApplyReport(258, EncodeReport(Playing()));
    (void)table.TakeChanged();
    k4field::SystemStatus next = Playing();
    c.change(next);
    table.ApplyReport(258, EncodeReport(next));
    const ChangedMarks marks = table.TakeChanged();
    EXPECT_EQ(marks.changed, std::vector<FieldKey>{258}) << c.name;
    EXPECT_EQ(marks.urgent, c.urgent ? std::vector<FieldKey>{258} : std::vector<FieldKey>{})
        << c.name;
  }
}

TEST(StatusTable, AFieldsFirstTeamsAreUrgentAShortReportIsNot) {
  StatusTable table;
  table.ApplyReport(MakeFieldKey(1, 1), EncodeReport(k4field::SystemStatus{}));
  table.ApplyReport(MakeFieldKey(1, 2), EncodeReport(Playing()));
  table.ApplyReport(MakeFieldKey(1, 3), EncodeReport(Playing()));
  table.ApplyReport(MakeFieldKey(1, 3), std::vector<uint8_t>(50, 0xFF));
  EXPECT_EQ(table.TakeChanged().urgent,
            (std::vector<FieldKey>{MakeFieldKey(1, 2), MakeFieldKey(1, 3)}));
  table.ApplyReport(MakeFieldKey(1, 3), std::vector<uint8_t>(50, 0xFF));
  EXPECT_TRUE(table.TakeChanged().urgent.empty()) << "a short report changes no member";
}

// The timer of the report before: a field's first report counts as its own
// (nothing says its match runs yet); a short report keeps the record, so
// the timer before it is the record's.
TEST(StatusTable, KeepsTheTimerOfTheReportBefore) {
  StatusTable table;
  table.ApplyReport(258, EncodeReport(Playing(1000)));
  EXPECT_EQ(table.FindReport(258)->previous_timer, 1000u);
  table.ApplyReport(258, EncodeReport(Playing(1050)));
  EXPECT_EQ(table.FindReport(258)->previous_timer, 1000u);
  EXPECT_EQ(table.Reports()[0].previous_timer, 1000u);
  table.ApplyReport(258, std::vector<uint8_t>(50, 0xFF));
  EXPECT_EQ(table.FindReport(258)->previous_timer, 1050u);
  EXPECT_EQ(table.FindReport(258)->record.FieldMatchTimer, 1050u);
}

using std::chrono::steady_clock;

// An urgent mark ends the wait, whether it came before the wait or during
// it; a routine one lets the wait run its time; InterruptWait ends it.
TEST(StatusTable, AnUrgentChangeEndsTheWait) {
  using namespace std::chrono_literals;
  StatusTable table;
  table.ApplyReport(258, EncodeReport(Playing()));  // first teams: urgent
  const auto before = steady_clock::now();
  table.WaitForUrgent(60s);
  EXPECT_LT(steady_clock::now() - before, 30s) << "the mark came before the wait";
  (void)table.TakeChanged();

  table.ApplyReport(258, EncodeReport(Playing(2000)));  // routine
  const auto routine = steady_clock::now();
  table.WaitForUrgent(100ms);
  EXPECT_GE(steady_clock::now() - routine, 100ms) << "a routine report woke the taker";
  (void)table.TakeChanged();

  std::thread interrupter([&] { table.InterruptWait(); });
  const auto interrupted = steady_clock::now();
  table.WaitForUrgent(60s);
  EXPECT_LT(steady_clock::now() - interrupted, 30s);
  interrupter.join();
}

// The taker waits for urgent marks and takes them while the writer makes
// them as fast as it can: every urgent mark is taken, and no wait runs its
// whole (long) time while one is there to take.
TEST(StatusTable, NoUrgentWakeUpIsLost) {
  using namespace std::chrono_literals;
  StatusTable table;
  constexpr uint32_t kFields = 2000;
  std::vector<bool> seen(65536, false);
  uint32_t taken = 0;
  bool waited_out = false;
  std::thread taker([&] {
    while (taken < kFields && !waited_out) {
      const auto start = steady_clock::now();
      table.WaitForUrgent(20s);
      waited_out = steady_clock::now() - start >= 20s;
      for (FieldKey key : table.TakeChanged().urgent) {
        if (!seen[key]) ++taken;
        seen[key] = true;
      }
    }
  });
  // Each field's first report names its teams: urgent.
  const std::vector<uint8_t> report = EncodeReport(Playing());
  for (uint32_t key = 0; key < kFields; ++key)
    table.ApplyReport(static_cast<FieldKey>(key), report);
  taker.join();
  EXPECT_FALSE(waited_out) << "after " << taken << " fields";
  EXPECT_EQ(taken, kFields);
}

// A taker racing the writer loses no mark: every field written is taken
// in the end, once the writer is done.
TEST(StatusTable, MarksMadeWhileTakingAreNotLost) {
  StatusTable table;
  const std::vector<uint8_t> report = EncodeReport(SampleStatus(1));
  std::atomic<bool> done{false};
  std::vector<bool> seen(65536, false);
  std::thread taker([&] {
    while (!done.load()) {
      for (FieldKey key : table.TakeChanged().changed) seen[key] = true;
    }
  });
  for (uint32_t key = 0; key < 65536; key += 7)
    table.ApplyReport(static_cast<FieldKey>(key), report);
  done = true;
  taker.join();
  for (FieldKey key : table.TakeChanged().changed) seen[key] = true;
  for (uint32_t key = 0; key < 65536; ++key) {
    ASSERT_EQ(seen[key], key % 7 == 0) << key;
  }
}

// Readers copying while the writer alternates two reports must always see
// one whole report, never a mix of both.
TEST(StatusTable, ReadersNeverSeeAHalfDecodedReport) {
  StatusTable table;
  const std::vector<uint8_t> first = EncodeReport(SampleStatus(1));
  const std::vector<uint8_t> second = EncodeReport(SampleStatus(2));
  table.ApplyReport(258, first);
  constexpr int kWrites = 20000;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const std::optional<data> page = table.CopyPageData(1, 2);
        if (!page || (page->Status != SampleStatus(1) && page->Status != SampleStatus(2))) ++torn;
      }
    });
  }
  for (int i = 0; i < kWrites; ++i) table.ApplyReport(258, i % 2 ? first : second);
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace k4fieldlog
