#include "kestrand/live/field_entry_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/live/status_json.h"

namespace live {
namespace {

using std::chrono::milliseconds;

k4fieldlog::FieldReport ReportOf(uint8_t set, uint8_t field, const Clock::time_point at) {
  k4fieldlog::FieldReport report;
  report.key = k4fieldlog::MakeFieldKey(set, field);
  report.record = k4fieldlog::testkit::SampleStatus(field);
  report.stamp = {2, 3, 4660, "2026-12-17 10:11:12.345", at};
  report.reports = 9;
  return report;
}

TEST(FieldEntryJson, NamesTheFieldItsMatchTheReportsTimeAndAgeThenTheRecord) {
  const Clock::time_point at = Clock::now();
  const k4fieldlog::FieldReport report = ReportOf(1, 2, at);
  EXPECT_EQ(FieldEntryJson(report, at + milliseconds(1234)),
            R"({"fieldSet":1,"field":2,"key":258,"received":"2026-12-17 10:11:12.345",)"
            R"("ageMs":1234,"match":{"round":2,"instance":3,"num":4660},"status":)" +
                StatusJson(report.record) + "}");
  // The largest key, and a report that arrived after `now` was read.
  const std::string last = FieldEntryJson(ReportOf(255, 255, at), at - milliseconds(5));
  EXPECT_EQ(last.substr(0, 46), R"({"fieldSet":255,"field":255,"key":65535,"recei)");
  EXPECT_NE(last.find(R"("ageMs":0,)"), std::string::npos) << last;
}

TEST(FieldEntryJson, TheListHoldsTheEntriesInTheOrderGiven) {
  const Clock::time_point at = Clock::now();
  EXPECT_EQ(FieldListJson({}, at), R"({"fields":[]})");
  const std::vector<k4fieldlog::FieldReport> reports = {ReportOf(1, 2, at), ReportOf(2, 1, at)};
  EXPECT_EQ(FieldListJson(reports, at), R"({"fields":[)" + FieldEntryJson(reports[0], at) + "," +
                                            FieldEntryJson(reports[1], at) + "]}");
}

}  // namespace
}  // namespace live
