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
  EXPECT_TRUE(table.TakeChanged().empty());
  table.ApplyReport(MakeFieldKey(255, 255), EncodeReport(SampleStatus(1)));
  table.ApplyReport(MakeFieldKey(1, 2), EncodeReport(SampleStatus(1)));
  table.ApplyReport(MakeFieldKey(0, 0), std::vector<uint8_t>(5, 0));  // short: still a report
  table.ApplyReport(MakeFieldKey(1, 2), EncodeReport(SampleStatus(2)));
  EXPECT_EQ(table.TakeChanged(), (std::vector<FieldKey>{0, 258, 65535}));
  EXPECT_TRUE(table.TakeChanged().empty()) << "taking clears the marks";
  table.ApplyReport(MakeFieldKey(0, 63), EncodeReport(SampleStatus(3)));
  table.ApplyReport(MakeFieldKey(0, 64), EncodeReport(SampleStatus(3)));
  EXPECT_EQ(table.TakeChanged(), (std::vector<FieldKey>{63, 64})) << "both sides of a word edge";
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
      for (FieldKey key : table.TakeChanged()) seen[key] = true;
    }
  });
  for (uint32_t key = 0; key < 65536; key += 7) table.ApplyReport(static_cast<FieldKey>(key), report);
  done = true;
  taker.join();
  for (FieldKey key : table.TakeChanged()) seen[key] = true;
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
