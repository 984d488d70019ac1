// The live stream's incident events, fed by the receiver's path into a
// real incident index: a start, then its end under the same id; nothing of
// a batch rolled back.
#include "kestrand/incidents/incident_events.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "kestrand/incidents/incident_json.h"
#include "kestrand/incidents/testing/report_rows.h"
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"

namespace incidents {
namespace {

using testkit::Report;

// One report with a single named station. Index 2 is the station that the expected JSON calls
// "Blue 1", and `seconds` places the report in time, so the gap between two calls sets how long a
// loss lasts.
Report OnField(int seconds, bool up) {
  Report report{.field_set = 3, .field = 4, .num = 9, .seconds = seconds, .timer = 0};
  report.stations[2] = testkit::Station{.name = "1234A", .up = up};
  return report;
}

// The events' data lines, each "<id> <object without its id>".
std::vector<std::string> Events(const std::string& text) {
  // The id is captured apart from the rest so that tests need not know which number the index
  // gave. The pattern expects it as the object's first member.
  static const std::regex kEvent(R"(event: incident\ndata: \{"id":(\d+),([^\n]*)\n\n)");
  std::vector<std::string> events;
  size_t matched = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kEvent);
       it != std::sregex_iterator(); ++it) {
    events.push_back((*it)[1].str() + " {" + (*it)[2].str());
    matched += it->length();
  }
  // The iterator silently skips text that doesn't match, so the matched lengths are added up: a
  // stray byte between or after events makes the sum too small.
  EXPECT_EQ(matched, text.size()) << "not only whole incident events: " << text;
  return events;
}

TEST(IncidentEvents, AStartThenItsEndUnderTheSameIdAndNothingRolledBack) {
  k4fieldlog::testkit::SqliteK4comm db;
  fieldindex::IncidentIndex index({.clock_interval = std::chrono::milliseconds(0)});
  index.Build(db.database());
  ASSERT_TRUE(index.ready());
  IncidentEvents events(index);
  std::string text;
  events.TakeEvents(text);
  EXPECT_EQ(text, "");

  // The link goes from up to down between these reports, so the batch contains a start.
  // Settle(false) must drop it, after which the same two rows are recorded afresh.
  testkit::Record(index, 1, OnField(0, true));
  testkit::Record(index, 2, OnField(1, false));
  index.Settle(false);
  events.TakeEvents(text);
  EXPECT_EQ(text, "") << "a batch rolled back";

  testkit::Record(index, 1, OnField(0, true));
  testkit::Record(index, 2, OnField(1, false));
  index.Settle(true);
  events.TakeEvents(text);
  // The loss starts at the first report with the link down (1 s, so atMs is 1000), not at the last
  // one with it up. The id is left out.
  const std::string started =
      R"({"kind":"linkLost","fieldSet":3,"field":4,"station":"Blue 1","team":"1234A",)"
      R"("match":{"round":2,"instance":1,"num":9,"name":"Round of 16 1-9"},)"
      R"("start":"2026-12-18 10:00:01.000","atMs":1000,"lastedMs":null,"worst":null})";
  const std::vector<std::string> starts = Events(text);
  ASSERT_EQ(starts.size(), 1u) << text;
  const std::string id = starts[0].substr(0, starts[0].find(' '));
  EXPECT_EQ(starts[0], id + " " + started);

  // TakeEvents appends, so the text is emptied to let the next check see only new events.
  text.clear();
  events.TakeEvents(text);
  EXPECT_EQ(text, "") << "each change once";
  // The report at 2 s is still down and adds no event of its own. The link is back at 4 s, so the
  // loss runs from 1 s to 4 s: 3000 ms.
  testkit::Record(index, 3, OnField(2, false));
  testkit::Record(index, 4, OnField(4, true));
  index.Settle(true);
  events.TakeEvents(text);
  std::string ended = started;
  // 15 is the length of "lastedMs":null with its quotes. Nothing else may differ between the start
  // and the end.
  ended.replace(ended.find(R"("lastedMs":null)"), 15, R"("lastedMs":3000)");
  EXPECT_EQ(Events(text), std::vector<std::string>{id + " " + ended});
}

TEST(IncidentEvents, EachEventIsTheIncidentsObjectOnOneLine) {
  fieldindex::Incident incident;
  incident.id = 3;
  incident.kind = problems::ProblemKind::kFieldSilent;
  incident.team = "a\nb";  // never so, but a line break must not end the data
  // Text that is already there must survive, since several events are gathered in one string.
  std::string text = "before\n";
  AppendIncidentEvent(text, incident);
  EXPECT_EQ(text, "before\nevent: incident\ndata: " + IncidentJson(incident) + "\n\n");
  EXPECT_EQ(IncidentJson(incident).find('\n'), std::string::npos);
}

}  // namespace
}  // namespace incidents
