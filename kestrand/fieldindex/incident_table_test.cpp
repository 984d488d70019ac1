/*
 * Feeds hand-made status reports to an IncidentTable and compares the incidents it answers with,
 * most of them flattened by Line into one string so that a failed check shows what differs. Report
 * and Red1 make the reports from an offset to one fixed instant, and Lines reads the table back
 * oldest first. Reports must be applied in the order they are made, because Report gives out the
 * rowids as it goes. That counter is all the tests share: each has a table of its own.
 */
#include "kestrand/fieldindex/incident_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace fieldindex {
using namespace k4fieldlog;  // NOLINT(google-build-using-namespace)
namespace {

using problems::ProblemKind;

// One station of a report.
struct Seen {
  const char* name = "";
  bool up = true;
  // These defaults lie above the levels that count as low battery (19) and poor radio (49), so a
  // station given only a name opens no reading incident.
  uint8_t battery = 90;
  uint8_t quality = 200;
};
// Spelled out because a default Seen is linked: `{}` for a report's stations gives four unnamed,
// linked stations with good readings, not four empty ones.
constexpr Seen kEmpty{"", false, 0, 0};

// 10:00:00.000 on 2026-05-06, as WallClockMillis counts it.
constexpr int64_t kTen = 1778061600000;

// A report of match 2-1-`num` on field 1-`field`, `millis` after 10:00,
// the match timer at `timer` (a running match counts it down).
TeamReport Report(int64_t num, uint8_t field, int64_t millis, uint32_t timer,
                  std::array<Seen, 4> seen) {
  // Runs on across tests and is not reset, so rowids rise within a table but need not start at 1.
  static int64_t rowid = 0;
  TeamReport report;
  report.rowid = ++rowid;
  report.match = MatchKey{2, 1, num};
  report.field = MakeFieldKey(1, field);
  report.wall_millis = kTen + millis;
  char time[32];
  // Minutes are not wrapped into hours, so `millis` must stay under one hour for this text to
  // agree with wall_millis: 62000 gives 10:01:02.000.
  std::snprintf(time, sizeof time, "2026-05-06 10:%02d:%02d.%03d", static_cast<int>(millis / 60000),
                static_cast<int>(millis / 1000 % 60), static_cast<int>(millis % 1000));
  report.time = time;
  report.match_timer = timer;
  for (size_t s = 0; s < 4; ++s) {
    report.stations[s] = StationReport{seen[s].name, seen[s].up, seen[s].battery, seen[s].quality};
  }
  return report;
}

// Red 1 only.
TeamReport Red1(int64_t num, int64_t millis, Seen red1, uint32_t timer = 0) {
  // With the timer left at 0 it never changes, so the match never counts as running and long gaps
  // between such reports open no field silence.
  return Report(num, 1, millis, timer, {red1, kEmpty, kEmpty, kEmpty});
}

// An incident as a line that shows what went wrong:
// "linkLost 1-1 s0 1A Q2 @2000 10:00:02.000 +3000 worst -".
std::string Line(const Incident& i) {
  std::string line(problems::ProblemName(i.kind));
  line += " " + std::to_string(FieldSetIDOf(i.field)) + "-" + std::to_string(FieldIDOf(i.field));
  line += i.station ? " s" + std::to_string(*i.station) : std::string(" -");
  line += " " + (i.team.empty() ? std::string("-") : i.team);
  line += " Q" + std::to_string(i.match.num) + " @" + std::to_string(i.at_ms);
  // Drops the eleven characters of the date and its space; a shorter start text would make substr
  // throw.
  line += " " + i.start.substr(11);
  line += i.lasted_ms ? " +" + std::to_string(*i.lasted_ms) : std::string(" ongoing");
  if (i.worst) line += " worst " + std::to_string(*i.worst);
  return line;
}

// Every incident, oldest first.
std::vector<std::string> Lines(const IncidentTable& table, const IncidentFilter& filter = {}) {
  // The limit equals the capacity that Table() gives, so one page holds everything and no cursor
  // is needed.
  IncidentPage page = table.List(filter, 100000, std::nullopt);
  std::vector<std::string> lines;
  for (const Incident& i : page.incidents) lines.push_back(Line(i));
  std::reverse(lines.begin(), lines.end());
  return lines;
}

// Room for far more incidents than these tests make, so dropping cannot change their results; the
// flood test builds its own small table.
IncidentTable Table() { return IncidentTable(100000, 1000); }

// A filter with what `set` sets.
IncidentFilter With(const std::function<void(IncidentFilter&)>& set) {
  IncidentFilter filter;
  set(filter);
  return filter;
}

TEST(IncidentTableTest, ReadingsOnEachSideOfTheirThresholdsWhileLinked) {
  IncidentTable table = Table();
  // Both thresholds are strict: 20 and 50 open nothing, while 19 at 100 ms and 49 at 200 ms do.
  table.Apply(Red1(1, 0, {"1A", true, 20, 50}));
  table.Apply(Red1(1, 100, {"1A", true, 19, 50}));
  table.Apply(Red1(1, 200, {"1A", true, 19, 49}));
  table.Apply(Red1(1, 300, {"1A", true, 17, 49}));
  // Unlinked zeros are not readings: the battery's and radio's incidents
  // end (held 2 s), only the link's starts.
  table.Apply(Red1(1, 400, {"1A", false, 0, 0}));
  // Comes 2.6 s after the link dropped, past the 2 s hold. The ends are still dated back to 400,
  // which gives 400 - 100 = 300 and 400 - 200 = 200, and the zeros do not count as the worst
  // values.
  table.Apply(Red1(1, 3000, {"1A", false, 0, 0}));
  EXPECT_EQ(Lines(table), (std::vector<std::string>{
                              "lowBattery 1-1 s0 1A Q1 @100 10:00:00.100 +300 worst 17",
                              "poorRadio 1-1 s0 1A Q1 @200 10:00:00.200 +200 worst 49",
                              "linkLost 1-1 s0 1A Q1 @400 10:00:00.400 ongoing",
                          }));
}

TEST(IncidentTableTest, ALossStillOpenEndsAtItsMatchsLastReportAndNeverLinkedLosesNothing) {
  IncidentTable table = Table();
  table.Apply(Report(1, 1, 0, 0, {Seen{"1A"}, Seen{"2B", false}, kEmpty, kEmpty}));
  table.Apply(Report(1, 1, 1000, 0, {Seen{"1A", false}, Seen{"2B", false}, kEmpty, kEmpty}));
  table.Apply(Report(1, 1, 4000, 0, {Seen{"1A", false}, Seen{"2B", false}, kEmpty, kEmpty}));
  EXPECT_EQ(Lines(table),
            (std::vector<std::string>{"linkLost 1-1 s0 1A Q1 @1000 10:00:01.000 ongoing"}));
  // The field's next match: match 1 ended at its last report.
  table.Apply(Report(2, 1, 60000, 0, {Seen{"3C"}, kEmpty, kEmpty, kEmpty}));
  // The end is 4000, not the 60000 at which the table learns of it: 4000 - 1000 = 3000.
  EXPECT_EQ(Lines(table),
            (std::vector<std::string>{"linkLost 1-1 s0 1A Q1 @1000 10:00:01.000 +3000"}));
  EXPECT_EQ(table.ongoing()[static_cast<size_t>(ProblemKind::kLinkLost)], 0u);
  EXPECT_EQ(table.started_total()[static_cast<size_t>(ProblemKind::kLinkLost)], 1u);
}

TEST(IncidentTableTest, AFieldSilentForMoreThanThreeSecondsInARunningMatch) {
  IncidentTable table = Table();
  // Field 1: running, then 2.9 s without a report, then 3.1 s.
  table.Apply(Report(1, 1, 0, 120000, {}));
  // The timer's move from 120000 to 119900 makes the match count as running; without it the later
  // gap would open no silence.
  table.Apply(Report(1, 1, 100, 119900, {}));
  table.Apply(Report(1, 1, 3000, 117000, {}));
  table.Apply(Report(1, 1, 6100, 113900, {}));
  // Field 2: its timer stood still (the match is over): 10 s is idle.
  table.Apply(Report(1, 2, 0, 0, {}));
  table.Apply(Report(1, 2, 100, 0, {}));
  table.Apply(Report(1, 2, 10100, 0, {}));
  EXPECT_EQ(Lines(table),
            (std::vector<std::string>{"fieldSilent 1-1 - - Q1 @3000 10:00:03.000 +3100"}));

  // Live, the clock opens it while nothing comes; the next report, of
  // another match, ends it.
  table.Apply(Report(1, 1, 6200, 113800, {}));
  // Exactly 3000 ms after the report at 6200, which is not yet more than the rule's time; one
  // millisecond later it is.
  table.CheckSilence(kTen + 9200);
  EXPECT_EQ(Lines(table).size(), 1u);
  table.CheckSilence(kTen + 9201);
  table.CheckSilence(kTen + 12000);  // once only
  EXPECT_EQ(Lines(table).back(), "fieldSilent 1-1 - - Q1 @6200 10:00:06.200 ongoing");
  // Unlike a link loss, a silence runs on to the next report even if that is of another match:
  // 20000 - 6200 = 13800.
  table.Apply(Report(5, 1, 20000, 120000, {}));
  EXPECT_EQ(Lines(table).back(), "fieldSilent 1-1 - - Q1 @6200 10:00:06.200 +13800");
  table.CheckSilence(kTen + 30000);  // match 5 has not run yet: one report
  EXPECT_EQ(Lines(table).size(), 2u);
}

TEST(IncidentTableTest, AnIncidentKeepsTheNameItStartedUnder) {
  IncidentTable table = Table();
  table.Apply(Red1(1, 0, {"1A"}));
  table.Apply(Red1(1, 1000, {"1A", false}));
  // A new name at a station that is still down neither ends the open loss nor starts a second one;
  // the loss runs under 1A until the link is back at 3000.
  table.Apply(Red1(1, 2000, {"1B", false}));
  table.Apply(Red1(1, 3000, {"1B"}));
  table.Apply(Red1(1, 4000, {"1B", false}));
  EXPECT_EQ(Lines(table), (std::vector<std::string>{
                              "linkLost 1-1 s0 1A Q1 @1000 10:00:01.000 +2000",
                              "linkLost 1-1 s0 1B Q1 @4000 10:00:04.000 ongoing",
                          }));
}

TEST(IncidentTableTest, AReadingHoveringAtItsThresholdIsOneIncident) {
  IncidentTable table = Table();
  for (int i = 0; i < 40; ++i) {
    table.Apply(Red1(1, i * 250, {"1A", true, static_cast<uint8_t>(i % 2 == 0 ? 19 : 20)}));
  }
  // The last 19 came at 9500 (i = 38), and from 9750 on the reading stays at 20. These reports
  // reach 14750, long enough for the incident to end, and its end is dated back to 9750.
  for (int i = 40; i < 60; ++i) table.Apply(Red1(1, i * 250, {"1A", true, 20}));
  EXPECT_EQ(Lines(table),
            (std::vector<std::string>{"lowBattery 1-1 s0 1A Q1 @0 10:00:00.000 +9750 worst 19"}));
}

TEST(IncidentTableTest, ChangesAreKeptOnlyOnceAskedAndComeInOrder) {
  IncidentTable table = Table();
  table.Apply(Red1(1, 0, {"1A"}));
  table.Apply(Red1(1, 1000, {"1A", false}));
  EXPECT_TRUE(table.TakeChanges().empty());
  table.KeepChanges();
  // Ends a loss that began before changes were kept. Its entry still carries the whole incident,
  // the start at 1000 included.
  table.Apply(Red1(1, 2000, {"1A"}));
  table.Apply(Red1(1, 3000, {"1A", false}));
  std::vector<std::string> changes;
  for (const Incident& i : table.TakeChanges()) changes.push_back(Line(i));
  EXPECT_EQ(changes, (std::vector<std::string>{
                         "linkLost 1-1 s0 1A Q1 @1000 10:00:01.000 +1000",
                         "linkLost 1-1 s0 1A Q1 @3000 10:00:03.000 ongoing",
                     }));
  EXPECT_TRUE(table.TakeChanges().empty());
}

TEST(IncidentTableTest, EveryFilterPagedByNextGivesEachIncidentOnce) {
  IncidentTable table = Table();
  // Matches 1..6 on fields 1..3, two teams each losing and regaining the
  // link, a low battery on match 2 and 5, a silence on match 3.
  for (int64_t m = 1; m <= 6; ++m) {
    // Puts matches 3 and 6 on field 1, 1 and 4 on field 2, 2 and 5 on field 3, so a later match on
    // each field closes what the earlier one left open.
    const uint8_t field = static_cast<uint8_t>(1 + m % 3);
    const int64_t t0 = m * 60000;
    const Seen a{"1A"}, b{m % 2 == 0 ? "2B" : "3C"};
    const Seen low{"1A", true, 10};
    const Seen a_off{"1A", false}, b_off{b.name, false};
    table.Apply(Report(m, field, t0, 100000, {a, b, kEmpty, kEmpty}));
    table.Apply(Report(m, field, t0 + 1000, 99000, {a_off, b, kEmpty, kEmpty}));
    table.Apply(Report(m, field, t0 + 2000, 98000, {a, b_off, kEmpty, kEmpty}));
    table.Apply(Report(m, field, t0 + 3000, 97000, {m % 3 == 2 ? low : a, b, kEmpty, kEmpty}));
    // The timer stands still: the match is over, the field idle after it.
    table.Apply(Report(m, field, t0 + (m == 3 ? 9000 : 4000), 97000, {a, b_off, kEmpty, kEmpty}));
  }
  const std::vector<std::string> all = Lines(table);
  // Each match has three losses, 1A's at +1000 and the other team's at +2000 and +4000. Matches 2
  // and 5 add a low battery, and match 3's gap from +3000 to +9000 adds a silence: 21 in all.
  ASSERT_EQ(all.size(), 6u * 3 + 2 + 1);

  // `admits` states the filter a second time over the printed line, so List is checked against
  // something other than its own matching.
  struct Case {
    const char* what;
    IncidentFilter filter;
    std::function<bool(const std::string&)> admits;
  };
  const std::vector<Case> cases = {
      {"all", {}, [](const std::string&) { return true; }},
      {"kind", With([](IncidentFilter& f) { f.kind = ProblemKind::kLowBattery; }),
       [](const std::string& l) { return l.starts_with("lowBattery"); }},
      {"field", With([](IncidentFilter& f) { f.field = MakeFieldKey(1, 2); }),
       [](const std::string& l) { return l.find(" 1-2 ") != std::string::npos; }},
      {"team", With([](IncidentFilter& f) { f.team = "2B"; }),
       [](const std::string& l) { return l.find(" 2B ") != std::string::npos; }},
      {"unknown team", With([](IncidentFilter& f) { f.team = "2b"; }),
       [](const std::string&) { return false; }},
      {"ongoing", With([](IncidentFilter& f) { f.ongoing_only = true; }),
       [](const std::string& l) { return l.find(" ongoing") != std::string::npos; }},
      {"since", With([](IncidentFilter& f) { f.since = "2026-05-06 10:04"; }),
       [](const std::string& l) {
         return l.find(" 10:04:") != std::string::npos || l.find(" 10:05:") != std::string::npos ||
                l.find(" 10:06:") != std::string::npos;
       }},
      {"until", With([](IncidentFilter& f) { f.until_below = "2026-05-06 10:02:01"; }),
       [](const std::string& l) {
         // The bound is exclusive: match 2's first loss starts at 10:02:01.000 and stays out,
         // which leaves match 1's three.
         return l.find(" 10:01:") != std::string::npos || l.find(" 10:02:00") != std::string::npos;
       }},
      {"everything", With([](IncidentFilter& f) {
         // Field 1-1 had matches 3 and 6; the times leave match 3, and kind and team leave only
         // 1A's loss at 10:03:01.
         f.kind = ProblemKind::kLinkLost;
         f.field = MakeFieldKey(1, 1);
         f.team = "1A";
         f.since = "2026-05-06 10:03";
         f.until_below = "2026-05-06 10:04";
       }),
       [](const std::string& l) { return l.starts_with("linkLost 1-1 s0 1A Q3 "); }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> wanted;
    // List answers newest first, so the expected lines are walked backwards.
    for (auto at = all.rbegin(); at != all.rend(); ++at) {
      if (c.admits(*at)) wanted.push_back(*at);
    }
    std::vector<std::string> walked;
    std::optional<IncidentCursor> before;
    // Two to a page, 21 incidents need 11 pages; the cap keeps a cursor that fails to advance from
    // looping forever.
    for (int pages = 0; pages < 100; ++pages) {
      const IncidentPage page = table.List(c.filter, 2, before);
      for (const Incident& i : page.incidents) walked.push_back(Line(i));
      if (!page.next) break;
      before = page.next;
    }
    EXPECT_EQ(walked, wanted) << c.what;
  }
}

TEST(IncidentTableTest, AFloodOfShortMatchesCannotPushARealMatchsIncidentsOut) {
  IncidentTable table(1000, 10);
  // The tournament's match: 500 reports, then a loss.
  for (int i = 0; i < 500; ++i) table.Apply(Report(1, 1, i * 50, 100000 - i, {Seen{"1A"}}));
  table.Apply(Report(1, 1, 25000, 0, {Seen{"1A", false}}));
  // 5,000 identities of two datagrams, each with a loss.
  for (int64_t m = 0; m < 5000; ++m) {
    // On field 2, so that match 1 stays the current match of field 1 and its loss stays ongoing.
    table.Apply(Report(100 + m, 2, 30000 + m * 2, 0, {Seen{"9Z"}}));
    table.Apply(Report(100 + m, 2, 30001 + m * 2, 0, {Seen{"9Z", false}}));
  }
  EXPECT_LE(table.size(), 1000u);
  // 5,001 losses were opened and at most 1,000 remain, so at least 4,001 must have gone.
  EXPECT_GT(table.dropped_total(), 4000u);
  // This is the oldest incident, so dropping by age would have lost it; its match's 501 reports
  // against two for each of the others keep it.
  EXPECT_EQ(Lines(table, With([](IncidentFilter& f) { f.team = "1A"; })),
            (std::vector<std::string>{"linkLost 1-1 s0 1A Q1 @25000 10:00:25.000 ongoing"}));
}

TEST(IncidentTableTest, TheDaySummaryCountsLinkLossesPerFieldAndTeam) {
  IncidentTable table = Table();
  // Field 1: three teams lose their link; team 1A also on field 2.
  int64_t num = 1;
  for (const char* team : {"1A", "2B", "3C"}) {
    table.Apply(Report(num, 1, num * 10000, 0, {Seen{team}}));
    // When the field's next match comes, this loss ends at the very report that opened it; lasting
    // 0 ms, it still counts for the day.
    table.Apply(Report(num, 1, num * 10000 + 500, 0, {Seen{team, false}}));
    ++num;
  }
  table.Apply(Report(num, 2, num * 10000, 0, {Seen{"1A"}}));
  table.Apply(Report(num, 2, num * 10000 + 500, 0, {Seen{"1A", false}}));
  const DaySummary summary = table.Summary("2026-05-06");
  EXPECT_EQ(summary.incidents, 4);
  EXPECT_EQ(summary.ongoing, 2);  // 3C's and 1A's on field 2 are the fields' last
  ASSERT_EQ(summary.fields.size(), 2u);
  EXPECT_EQ(summary.fields[0].field, MakeFieldKey(1, 1));
  EXPECT_EQ(summary.fields[0].losses, 3);
  EXPECT_EQ(summary.fields[0].teams, 3);
  EXPECT_EQ(summary.fields[1].teams, 1);
  ASSERT_EQ(summary.teams.size(), 3u);
  EXPECT_EQ(summary.teams[0].team, "1A");
  EXPECT_EQ(summary.teams[0].fields,
            (std::vector<FieldKey>{MakeFieldKey(1, 1), MakeFieldKey(1, 2)}));
  EXPECT_EQ(table.Summary("2026-05-07").incidents, 0);
  EXPECT_EQ(table.Count("2026-05-06").incidents, 4);
  EXPECT_EQ(table.Count("2026-05-06").ongoing, 2);
}

}  // namespace
}  // namespace fieldindex
