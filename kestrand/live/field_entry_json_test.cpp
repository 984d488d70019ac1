/*
 * Checks the exact text of entries and lists, member order included, on hand-made reports, with no
 * server or receiver. Times are passed in rather than waited for, so the ages are exact. One
 * helper makes a full report from the sample record; another cuts a single member out of an entry,
 * so that the station and timer cases need not compare the whole text.
 */
#include "kestrand/live/field_entry_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/live/status_json.h"

namespace live {
namespace {

using std::chrono::milliseconds;

// The arrival time is the caller's, so a test sets the age by the `now` it passes later. The two
// timers differ by 50, which makes "matchRunning" true.
k4fieldlog::FieldReport ReportOf(uint8_t set, uint8_t field, const Clock::time_point at) {
  k4fieldlog::FieldReport report;
  report.key = k4fieldlog::MakeFieldKey(set, field);
  report.record = k4fieldlog::testkit::SampleStatus(field);
  // In order: round, instance, match number, time text, arrival time.
  report.stamp = {2, 3, 4660, "2026-12-17 10:11:12.345", at};
  report.reports = 9;
  report.previous_timer = report.record.FieldMatchTimer - 50;
  return report;
}

TEST(FieldEntryJson, NamesTheFieldItsMatchTheReportsTimeAndAgeItsProblemsThenTheRecord) {
  const Clock::time_point at = Clock::now();
  const k4fieldlog::FieldReport report = ReportOf(1, 2, at);
  // The sample's first and third teams are linked with radio quality under
  // 50, the other two named and unlinked.
  EXPECT_EQ(FieldEntryJson(report, at + milliseconds(1234)),
            R"({"fieldSet":1,"field":2,"key":258,"received":"2026-12-17 10:11:12.345",)"
            R"("ageMs":1234,"match":{"round":2,"instance":3,"num":4660},)"
            R"("problems":[["poorRadio"],["noLink"],["poorRadio"],["noLink"]],)"
            R"("matchRunning":true,"status":)" +
                StatusJson(report.record) + "}");
  // The largest key, and a report that arrived after `now` was read.
  const std::string last = FieldEntryJson(ReportOf(255, 255, at), at - milliseconds(5));
  // The 46 characters end inside "received", just past the key, which is 255 * 256 + 255 = 65535.
  EXPECT_EQ(last.substr(0, 46), R"({"fieldSet":255,"field":255,"key":65535,"recei)");
  // Here `now` lies 5 ms before the arrival, so the difference of -5 must come out as 0.
  EXPECT_NE(last.find(R"("ageMs":0,)"), std::string::npos) << last;
}

// The text between `key` and the next member, in `entry`.
std::string Member(const std::string& entry, const std::string& key, const std::string& next) {
  // The closing quote is part of the search, so "match" does not find "matchRunning".
  const size_t start = entry.find("\"" + key + "\":");
  const size_t end = entry.find(",\"" + next + "\":");
  if (start == std::string::npos || end == std::string::npos) return "(missing)";
  // The 3 stands for two quotes and the colon: for "problems" the value starts 8 + 3 = 11
  // characters after `start`.
  return entry.substr(start + key.size() + 3, end - start - key.size() - 3);
}

TEST(FieldEntryJson, EachStationsStatesAndWhetherTheMatchRuns) {
  struct Case {
    const char* name;
    uint16_t status_flags;  // 0x0001: Connected
    uint8_t battery;
    uint8_t quality;
    const char* team;
    const char* states;
  };
  // The readings sit on either side of each threshold: battery 20 is fine and 19 is low, radio
  // quality 50 is fine and 49 is poor. The last case shows that a station without a team has no
  // problem, even with no link and readings of 0.
  const Case cases[] = {
      {"linked, readings fine", 0x0001, 20, 50, "1234A", "[]"},
      {"no link", 0x0000, 90, 200, "1234A", R"(["noLink"])"},
      {"low battery", 0x0001, 19, 50, "1234A", R"(["lowBattery"])"},
      {"poor radio", 0x0001, 20, 49, "1234A", R"(["poorRadio"])"},
      {"both", 0x0001, 0, 0, "1234A", R"(["lowBattery","poorRadio"])"},
      {"no team, no link", 0x0000, 0, 0, "", "[]"},
  };
  const Clock::time_point at = Clock::now();
  for (const Case& c : cases) {
    k4fieldlog::FieldReport report;
    report.key = k4fieldlog::MakeFieldKey(1, 1);
    // The case at the third station, the others empty.
    k4field::TeamStatus& team = report.record.TeamStatus[2];
    team.Status = k4field::TeamStatusFlags{c.status_flags};
    team.BatteryLevel = c.battery;
    team.RadioQuality = c.quality;
    team.TeamName = k4fieldlog::testkit::Name(c.team);
    report.record.FieldMatchTimer = 30000;
    // Equal timers must give "matchRunning" false in every case, whatever the station's problems.
    report.previous_timer = 30000;
    const std::string entry = FieldEntryJson(report, at);
    // The case's list has to stand third, between the empty lists of the stations left at their
    // defaults.
    EXPECT_EQ(Member(entry, "problems", "matchRunning"), std::string("[[],[],") + c.states + ",[]]")
        << c.name;
    EXPECT_EQ(Member(entry, "matchRunning", "status"), "false") << c.name;
  }
  // The timer moved between the last two reports: running, whichever way.
  for (uint32_t previous : {29950u, 30050u}) {
    // Key and teams stay at their defaults, as the two timers alone decide this member.
    k4fieldlog::FieldReport report;
    report.record.FieldMatchTimer = 30000;
    report.previous_timer = previous;
    EXPECT_EQ(Member(FieldEntryJson(report, at), "matchRunning", "status"), "true") << previous;
  }
}

TEST(FieldEntryJson, TheListHoldsTheEntriesInTheOrderGiven) {
  const Clock::time_point at = Clock::now();
  EXPECT_EQ(FieldListJson({}, at), R"({"fields":[]})");
  const std::vector<k4fieldlog::FieldReport> reports = {ReportOf(1, 2, at), ReportOf(2, 1, at)};
  // Both reports arrived at `at`, so each age is 0 and the separately written entries match the
  // list's text exactly.
  EXPECT_EQ(FieldListJson(reports, at), R"({"fields":[)" + FieldEntryJson(reports[0], at) + "," +
                                            FieldEntryJson(reports[1], at) + "]}");
}

}  // namespace
}  // namespace live
