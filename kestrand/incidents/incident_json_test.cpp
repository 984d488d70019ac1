// The incident object and the page of them, exactly as clients read them,
// and the cursor's text both ways.
#include "kestrand/incidents/incident_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace incidents {
namespace {

using fieldindex::Incident;
using fieldindex::IncidentCursor;
using problems::ProblemKind;

// The incident the cases start from: a link loss that has ended, at station 0, which is written
// "Red 1". Each case copies it and changes what it is about, so a change here alters the expected
// text of them all.
Incident LinkLost() {
  Incident incident;
  incident.id = 7;
  incident.kind = ProblemKind::kLinkLost;
  incident.field = k4fieldlog::MakeFieldKey(1, 2);
  incident.station = 0;
  incident.team = "1234A";
  incident.match = {2, 1, 5};
  incident.start = "2026-12-18 10:11:12.345";
  incident.at_ms = 12345;
  incident.lasted_ms = 4000;
  return incident;
}

TEST(IncidentJson, WritesEachKindWithItsNullMembers) {
  Incident low_battery = LinkLost();
  low_battery.kind = ProblemKind::kLowBattery;
  low_battery.station = 3;
  low_battery.worst = 12;
  // An unset length means the incident is still going on, and must be written as null.
  low_battery.lasted_ms.reset();

  Incident poor_radio = LinkLost();
  poor_radio.kind = ProblemKind::kPoorRadio;
  poor_radio.station = 2;
  // Zero is a real reading and must come out as 0. A writer that tested the value instead of its
  // presence would give null here.
  poor_radio.worst = 0;
  // A quote, a line break and a byte that UTF-8 never uses. The first two must be escaped; the
  // last must become U+FFFD, whose three bytes EF BF BD stand in the expected text.
  poor_radio.team = "x\"\n\xFF";

  Incident silent = LinkLost();
  silent.kind = ProblemKind::kFieldSilent;
  // The largest id must keep all its digits. Passing it through a double or a signed type would
  // change it.
  silent.id = std::numeric_limits<uint64_t>::max();
  silent.field = k4fieldlog::MakeFieldKey(255, 0);
  silent.station.reset();
  // The team is cleared to an empty string, while the station is an unset optional; both must end
  // up as null.
  silent.team.clear();
  silent.match = {8, 3, 1234};
  silent.lasted_ms.reset();

  const struct {
    const char* label;
    Incident incident;
    std::string json;
  } cases[] = {
      {"a link loss that ended", LinkLost(),
       R"({"id":7,"kind":"linkLost","fieldSet":1,"field":2,"station":"Red 1","team":"1234A",)"
       R"("match":{"round":2,"instance":1,"num":5,"name":"Round of 16 1-5"},)"
       R"("start":"2026-12-18 10:11:12.345","atMs":12345,"lastedMs":4000,"worst":null})"},
      {"low battery, ongoing, at Blue 2", low_battery,
       R"({"id":7,"kind":"lowBattery","fieldSet":1,"field":2,"station":"Blue 2","team":"1234A",)"
       R"("match":{"round":2,"instance":1,"num":5,"name":"Round of 16 1-5"},)"
       R"("start":"2026-12-18 10:11:12.345","atMs":12345,"lastedMs":null,"worst":12})"},
      {"poor radio down to 0, a name to escape and repair", poor_radio,
       R"({"id":7,"kind":"poorRadio","fieldSet":1,"field":2,"station":"Blue 1",)"
       "\"team\":\"x\\\"\\n\xEF\xBF\xBD\","
       R"("match":{"round":2,"instance":1,"num":5,"name":"Round of 16 1-5"},)"
       R"("start":"2026-12-18 10:11:12.345","atMs":12345,"lastedMs":4000,"worst":0})"},
      {"a silent field: no station, no team", silent,
       R"({"id":18446744073709551615,"kind":"fieldSilent","fieldSet":255,"field":0,)"
       R"("station":null,"team":null,)"
       R"("match":{"round":8,"instance":3,"num":1234,"name":"Practice 3-1234"},)"
       R"("start":"2026-12-18 10:11:12.345","atMs":12345,"lastedMs":null,"worst":null})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IncidentJson(c.incident), c.json) << c.label;
  }
}

// A page without incidents or a next cursor still has both members, as an empty array and null, so
// a client need not check whether they exist.
TEST(IncidentJson, APageCarriesItsNextCursorOrNull) {
  fieldindex::IncidentPage page;
  EXPECT_EQ(IncidentPageJson(page), R"({"incidents":[],"next":null})");
  // Two entries are needed to see the comma between them. The expected text is put together from
  // IncidentJson, which holds the page to the same object as a single incident.
  page.incidents = {LinkLost(), LinkLost()};
  page.next = IncidentCursor{1797588672345, 7};
  const std::string one = IncidentJson(LinkLost());
  EXPECT_EQ(IncidentPageJson(page),
            R"({"incidents":[)" + one + "," + one + R"(],"next":"1797588672345.7"})");
}

// The starts reach both ends of int64_t and the ids the top of uint64_t. {-1, 1} becomes "-1.1",
// where the sign has to stay with the start.
TEST(IncidentCursorText, RoundTripsEveryCursor) {
  const IncidentCursor cursors[] = {
      {0, 0},
      {1797588672345, 7},
      {-1, 1},
      {std::numeric_limits<int64_t>::min(), std::numeric_limits<uint64_t>::max()},
      {std::numeric_limits<int64_t>::max(), 0},
  };
  for (const IncidentCursor& cursor : cursors) {
    const std::string text = CursorText(cursor);
    EXPECT_EQ(ParseCursor(text), cursor) << text;
  }
}

// Some of these do read as numbers and fail only because they are written back differently:
// "012.7" gives start 12, which CursorText writes as "12.7", and "-0.7" gives start 0, written as
// "0.7".
TEST(IncidentCursorText, TakesOnlyWhatItWrites) {
  const char* garbled[] = {
      "",
      ".",
      "12",
      "12.",
      ".7",
      "12.7.1",
      "12-7",
      "+12.7",
      "012.7",
      "12.07",
      "-0.7",
      "12.-7",
      "12.+7",
      " 12.7",
      "12.7 ",
      "1e3.7",
      "abc.7",
      "9223372036854775808.1",   // one past the largest start
      "1.18446744073709551616",  // one past the largest id
  };
  for (const char* text : garbled) {
    // The quotes around the text in the message make the empty string and stray spaces visible.
    EXPECT_EQ(ParseCursor(text), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace incidents
