#include "kestrand/k4fieldlog/status_table.h"

#include <gtest/gtest.h>

#include <atomic>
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
