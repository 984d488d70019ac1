// The incidents page through the real HTTP server and router on loopback,
// over an incident index built from a real k4comm file, with the page's
// clock set on the rows' day.
#include "kestrand/incidents/incidents_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "kestrand/base/stored_time.h"
#include "kestrand/http/server.h"
#include "kestrand/incidents/day_summary_hints.h"
#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"
#include "kestrand/routes/route_table.h"
#include "testing/http_client.h"

namespace incidents {
namespace {

using testlib::Reply;

// The status bit Store sets for a station whose link is up; a status of 0 is a lost link.
constexpr uint16_t kConnected = 0x0001;
// Seven bytes a page must show as text, in an element and in attributes.
constexpr char kHostile[] = "<i>\"&'x";
// The five markup characters of kHostile become entities, while "i" and "x" stay. The tests
// compare this exact spelling, so a template that wrote the apostrophe as a number entity would
// fail them.
constexpr char kHostileHtml[] = "&lt;i&gt;&quot;&amp;&apos;x";

// A station in a report: its name, its link and its battery.
struct At {
  // Store copies this into a fixed array and cuts what does not fit.
  std::string name;
  bool up = true;
  uint8_t battery = 80;
};

// The text must be a valid stored time, since the parse result is dereferenced without a test.
int64_t WallMillis(const std::string& stored) {
  return logtime::WallClockMillis(*logtime::ParseStoredTime(stored));
}

// Every match of `pattern`'s first group in `text`, in order.
std::vector<std::string> All(const std::string& text, const std::string& pattern) {
  // Kept as a named local because the iterators hold a pointer to the expression, not a copy of
  // it.
  const std::regex re(pattern);
  std::vector<std::string> found;
  for (auto at = std::sregex_iterator(text.begin(), text.end(), re); at != std::sregex_iterator();
       ++at) {
    found.push_back((*at)[1]);
  }
  return found;
}

// The ids of the list's rows in page order. The raw string needs its own delimiter because the
// pattern itself contains a parenthesis followed by a quote, which would end a plain one.
std::vector<std::string> RowIds(const std::string& page) {
  return All(page, R"re(<tr data-id="(\d+)")re");
}

// The start times of the list's rows in page order. The pattern expects id, kind and start as the
// row's first attributes in that order, so a template that reorders them yields no starts here.
std::vector<std::string> RowStarts(const std::string& page) {
  return All(page, R"re(<tr data-id="\d+" data-kind="\w+" data-start="([^"]+)")re");
}

// The incidents of the day 2026-05-06, the day before's one, and the page
// on 2026-05-06 at noon:
//   field 1-1, match 2-1-1: 11A (Red 1) loses its link at 0:20 for 5 s;
//     22B (Red 2) at 0:30 until the match's last report, 10 s on;
//   field 1-2, match 2-1-3: 11A (Red 1) loses its link at 0:10 and 33C
//     (Blue 1) its battery (12 %), both ongoing;
//   field 1-3, match 2-1-4: 77G, 33C and the hostile name lose their link
//     at 0:05 for 3 s: three teams on one field.
// The match timers stand still, so no field silence is found.
class IncidentsPageTest : public ::testing::Test {
 protected:
  // Stores one status report of field 1-`field`. The stations come in the order Red 1, Red 2, Blue
  // 1, Blue 2. A failed insert ends only this helper: the ASSERT returns from Store, and SetUp
  // goes on with the next row.
  void Store(const std::string& time, int64_t num, uint8_t field, std::array<At, 4> stations) {
    k4field::SystemStatus status;
    for (size_t s = 0; s < 4; ++s) {
      k4field::TeamName name;
      // The smaller of the two sizes keeps the copy inside both the name and the fixed array.
      std::memcpy(name.bytes.data(), stations[s].name.data(),
                  std::min(stations[s].name.size(), name.bytes.size()));
      status.TeamStatus[s].TeamName = name;
      status.TeamStatus[s].Status = k4field::TeamStatusFlags(stations[s].up ? kConnected : 0);
      status.TeamStatus[s].BatteryLevel = stations[s].battery;
      // The same in every report, and none of the day's incidents is a poor radio.
      status.TeamStatus[s].RadioQuality = 150;
    }
    const std::vector<uint8_t> payload = k4fieldlog::testkit::EncodeReport(status);
    k4fieldlog::K4commRow row;
    row.timestamp = time;
    row.dir = "R";
    // Field set 1, round 2 and instance 1 are the same for every row, so the fields read 1-1 to
    // 1-3 and the matches 2-1-<num>.
    row.fieldset_id = 1;
    row.field_id = field;
    row.match_round = 2;
    row.match_instance = 1;
    row.match_num = num;
    row.data = payload;
    ASSERT_TRUE(db_.Insert(row));
  }

  void SetUp() override {
    // The day before: not today's.
    Store("2026-05-05 23:59:00.000", 9, 1, {{{"11A"}, {"22B"}, {"33C"}, {"44D"}}});
    // 11A is down from 23:59:10 to 23:59:20: an incident of the day before that must show neither
    // in the list nor in the summary's counts.
    Store("2026-05-05 23:59:10.000", 9, 1, {{{"11A", false}, {"22B"}, {"33C"}, {"44D"}}});
    Store("2026-05-05 23:59:20.000", 9, 1, {{{"11A"}, {"22B"}, {"33C"}, {"44D"}}});

    Store("2026-05-06 10:00:00.000", 1, 1, {{{"11A"}, {"22B"}, {"33C"}, {"44D"}}});
    // Down at 10:00:20 and back at 10:00:25, which the list shows as "0:05.0" with the timeline at
    // 20000 ms into the match.
    Store("2026-05-06 10:00:20.000", 1, 1, {{{"11A", false}, {"22B"}, {"33C"}, {"44D"}}});
    Store("2026-05-06 10:00:25.000", 1, 1, {{{"11A"}, {"22B"}, {"33C"}, {"44D"}}});
    Store("2026-05-06 10:00:30.000", 1, 1, {{{"11A"}, {"22B", false}, {"33C"}, {"44D"}}});
    // 22B is still down in the last report of match 1. The next report on this field belongs to
    // match 2, at 10:05:00, so the loss is counted to 10:00:40 and lasts 10 s, not 4:30.
    Store("2026-05-06 10:00:40.000", 1, 1, {{{"11A"}, {"22B", false}, {"33C"}, {"44D"}}});
    Store("2026-05-06 10:05:00.000", 2, 1, {{{"11A"}, {"22B"}, {"33C"}, {"44D"}}});

    Store("2026-05-06 10:10:00.000", 3, 2, {{{"11A"}, {"55E"}, {"33C"}, {"66F"}}});
    // The last report of field 1-2, so nothing ends these two incidents. The 33C robot keeps its
    // link and has 12 % battery, which makes it a battery incident and not a link loss. Both start
    // at the same moment.
    Store("2026-05-06 10:10:10.000", 3, 2, {{{"11A", false}, {"55E"}, {"33C", true, 12}, {"66F"}}});

    Store("2026-05-06 10:20:00.000", 4, 3, {{{"77G"}, {"44D"}, {"33C"}, {kHostile}}});
    Store("2026-05-06 10:20:05.000", 4, 3,
          {{{"77G", false}, {"44D"}, {"33C", false}, {kHostile, false}}});
    // All three links are back after 3 s. Their shared start at 10:20:05 gives the list three rows
    // that the time alone cannot put in order.
    Store("2026-05-06 10:20:08.000", 4, 3, {{{"77G"}, {"44D"}, {"33C"}, {kHostile}}});
    Store("2026-05-06 10:30:00.000", 5, 3, {{{"77G"}, {"44D"}, {"33C"}, {kHostile}}});

    // The rows have to be in the database before Build reads it, and WaitBuilt has to return
    // before the page is served, or the tests could meet the "not ready" page.
    index_.Build(db_.database());
    index_.WaitBuilt();
    ASSERT_TRUE(index_.ready());
    Serve(index_);
  }

  // Puts a page over `index` behind a running server, with the page's clock fixed at noon so that
  // running lengths come out the same on each run. The index is a parameter so that a derived
  // fixture can serve one that was never built.
  void Serve(const fieldindex::IncidentIndex& index) {
    kestrand::Result<std::unique_ptr<IncidentsPage>> page = IncidentsPage::New(
        index, routes::NavLinks(true), [] { return WallMillis("2026-05-06 12:00:00.000"); });
    ASSERT_TRUE(page.ok()) << page.error();
    page_ = std::move(page).value();
    // The router is given a plain pointer, so page_ keeps the ownership and has to live as long as
    // requests can arrive.
    ASSERT_TRUE(
        routes::Mount(router_, routes::Feature::kIncidentsPage, {.incidents_page = page_.get()})
            .ok());
    server_ = http::ServeRouter(router_);
    // Port 0 lets the system pick a free port, which Get then asks the server for; test runs side
    // by side do not collide.
    const kestrand::Status listening = server_->Listen("127.0.0.1:0");
    ASSERT_TRUE(listening.ok()) << listening.error();
    server_->Start();
  }

  // Runs even when SetUp failed, and server_ is still null if Serve gave up before making it.
  void TearDown() override {
    if (server_) server_->Stop();
  }

  Reply Get(const std::string& target) { return testlib::Fetch(server_->port(), "GET", target); }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // server goes before the router, the router before the page, and the page before the index it
  // refers to.
  k4fieldlog::testkit::SqliteK4comm db_;
  fieldindex::IncidentIndex index_{{.clock_interval = std::chrono::milliseconds(0)}};
  std::unique_ptr<IncidentsPage> page_;
  http::Router router_{routes::RouteGroups()};
  std::unique_ptr<http::Server> server_;
};

TEST_F(IncidentsPageTest, ListsTheDaysIncidentsNewestFirstWithTheirLinks) {
  const Reply page = Get("/incidents/");
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(page.headers["Content-Type"], "text/html; charset=utf-8");
  const std::string& body = page.body;
  EXPECT_NE(body.find("<title>Incidents</title>"), std::string::npos);
  EXPECT_NE(body.find("<a href=\"/incidents/\" aria-current=\"page\">Incidents</a>"),
            std::string::npos)
      << "the bar marks the page";
  EXPECT_NE(body.find("<h1 class=\"h3 mt-2\">Incidents on 2026-05-06</h1>"), std::string::npos);
  // Seven are six link losses and one low battery; the two ongoing ones are those of field 1-2.
  EXPECT_NE(body.find("<strong id=\"incidents-today\">7</strong> today, "
                      "<strong id=\"incidents-ongoing\">2</strong> ongoing"),
            std::string::npos)
      << body;

  // Seven rows, newest first; the day before's loss is not one of them.
  const std::vector<std::string> starts = RowStarts(body);
  ASSERT_EQ(starts.size(), 7u) << body;
  // Read from the back, the starts must not decrease. Comparing them as text is enough, because
  // stored times have a fixed width and run from year to millisecond. Equal starts are allowed, as
  // three rows share 10:20:05.
  EXPECT_TRUE(std::is_sorted(starts.rbegin(), starts.rend())) << "newest first";
  EXPECT_EQ(starts.front(), "2026-05-06 10:20:05.000");
  EXPECT_EQ(starts.back(), "2026-05-06 10:00:20.000");
  EXPECT_EQ(body.find("2026-05-05"), std::string::npos);

  // Each line as a person reads it: time of day, field, station, team
  // linked to its page, kind, length, worst reading, and the timeline at
  // that moment.
  for (const std::string& row : {
           // The expected pieces of four rows. An ended incident has tenths in its length, as in
           // "0:05.0", while an ongoing one counts to the page's clock: from 10:10:10 to 12:00:00
           // is 109 minutes and 50 seconds, "109:50", with no hours. The worst reading stays empty
           // for a lost link.
           std::string(R"(data-start="2026-05-06 10:00:20.000"><td class="incident-start" )"
                       R"(title="2026-05-06 10:00:20.000">10:00:20</td>)"
                       R"(<td class="incident-field">Field 1-1</td>)"
                       R"(<td class="incident-station">Red 1</td>)"
                       R"(<td class="incident-team"><a href="/teams/11A">11A</a></td>)"
                       R"(<td class="incident-kind">Link lost</td>)"
                       R"(<td class="incident-length">0:05.0</td><td class="incident-worst"></td>)"
                       R"(<td><a class="incident-timeline" href="/matches/2-1-1?at=20000">)"
                       R"(Round of 16 1-1 at 0:20.0</a></td></tr>)"),
           std::string(R"(<td class="incident-station">Red 2</td>)"
                       R"(<td class="incident-team"><a href="/teams/22B">22B</a></td>)"
                       R"(<td class="incident-kind">Link lost</td>)"
                       R"(<td class="incident-length">0:10.0</td>)"),
           std::string(R"(data-kind="lowBattery" data-start="2026-05-06 10:10:10.000" )"
                       R"(class="ongoing">)"),
           std::string(R"(<td class="incident-kind">Low battery</td>)"
                       R"(<td class="incident-length">ongoing, 109:50</td>)"
                       R"(<td class="incident-worst">12 %</td>)"
                       R"(<td><a class="incident-timeline" href="/matches/2-1-3?at=10000">)"),
       }) {
    EXPECT_NE(body.find(row), std::string::npos) << row << "\n" << body;
  }
  // What the script reads: the stream, the clock, the day, no filters, the
  // first page.
  EXPECT_NE(body.find(R"(id="incident-list" data-events="/api/events" data-matches="/matches/" )"
                      R"(data-teams="/teams/" data-now=")" +
                      std::to_string(WallMillis("2026-05-06 12:00:00.000")) +
                      R"(" data-day="2026-05-06" data-field="" data-team="" data-kind="" )"
                      R"(data-first-page="true">)"),
            std::string::npos)
      << body;
  for (const char* asset : {"<script src=\"/static/incidents.js\"></script>",
                            "<script src=\"/static/uPlot.iife.min.js\"></script>",
                            "<link rel=\"stylesheet\" href=\"/static/incidents.css\">"}) {
    EXPECT_NE(body.find(asset), std::string::npos) << asset;
  }
  // A script tag without a src attribute would start this way; the script gets its data from the
  // data- attributes checked above.
  EXPECT_EQ(body.find("<script>"), std::string::npos) << "no inline script";
  EXPECT_EQ(Get("/incidents/x").status, 404);
}

// Field 1-3 lost three teams at once, which points at the field, and 11A lost its link on both 1-1
// and 1-2, which points at the robot. The low battery on 1-2 is not counted, so that field has one
// loss, and 11A's loss of the day before would have made its count 3 instead of 2.
TEST_F(IncidentsPageTest, RobotOrFieldHintsAFieldOfThreeTeamsAndARobotOfTwoFields) {
  const std::string body = Get("/incidents/").body;
  const size_t section = body.find("id=\"robot-or-field\"");
  ASSERT_NE(section, std::string::npos) << body;
  for (const char* line : {
           R"(<tr><td><a href="/incidents/?field=1-1&amp;kind=linkLost">Field 1-1</a></td>)"
           R"(<td>2</td><td>2</td><td></td></tr>)",
           R"(<tr><td><a href="/incidents/?field=1-2&amp;kind=linkLost">Field 1-2</a></td>)"
           R"(<td>1</td><td>1</td><td></td></tr>)",
           R"(<tr class="hinted"><td><a href="/incidents/?field=1-3&amp;kind=linkLost">)"
           R"(Field 1-3</a></td><td>3</td><td>3</td>)"
           R"(<td><span class="hint">field? 3 teams lost their link here</span></td></tr>)",
           R"(<tr class="hinted"><td><a href="/teams/11A">11A</a></td><td>1-1, 1-2</td><td>2</td>)"
           R"(<td><span class="hint">robot? lost its link on 2 fields</span></td></tr>)",
           R"(<tr><td><a href="/teams/22B">22B</a></td><td>1-1</td><td>1</td><td></td></tr>)",
       }) {
    // Searching from the section's start keeps markup before it from satisfying the check.
    EXPECT_NE(body.find(line, section), std::string::npos) << line << "\n" << body;
  }
  // The chart's data, escaped into its attribute, and its words.
  EXPECT_NE(body.find(R"(data-chart="{&quot;fields&quot;:[&quot;1-1&quot;,&quot;1-2&quot;,)"
                      R"(&quot;1-3&quot;],&quot;losses&quot;:[2,1,3],&quot;teams&quot;:[2,1,3]}")"),
            std::string::npos)
      << body;
  // The total is 2 + 1 + 3 losses, and the field named is the one with the highest count.
  EXPECT_NE(body.find(R"(aria-label="Link losses per field today: 6 losses on 3 fields, most on )"
                      R"x(Field 1-3 (3)")x"),
            std::string::npos);
}

// The hints depend on how many teams or fields are involved, not on the number of losses: nine
// losses stay below the threshold when one team too few had them, and a robot's five losses on a
// single field give no hint until a second field is added.
TEST(DaySummaryHints, EachHintAtItsThresholdAndBelow) {
  EXPECT_FALSE(FieldHinted({.field = 1, .losses = 9, .teams = kFieldHintTeams - 1}));
  EXPECT_TRUE(FieldHinted({.field = 1, .losses = 3, .teams = kFieldHintTeams}));
  EXPECT_EQ(FieldHintText({.field = 1, .losses = 9, .teams = kFieldHintTeams - 1}), "");
  fieldindex::TeamLossFields team{.team = "1A", .fields = {1}, .losses = 5};
  EXPECT_FALSE(RobotHinted(team));
  EXPECT_EQ(RobotHintText(team), "");
  team.fields.push_back(2);
  EXPECT_TRUE(RobotHinted(team));
  EXPECT_EQ(RobotHintText(team), "robot? lost its link on 2 fields");
}

// One filter and what the page must then show. `form` is a piece of HTML searched for in the whole
// body, so a case may also name the list's data attributes or the message for an empty list.
struct FilterCase {
  const char* label;
  std::string query;
  std::vector<std::string> starts;  // of the rows shown, newest first
  std::string form;                 // what the form shows of the filters
};

TEST_F(IncidentsPageTest, EachFilterNarrowsTheListAndTheFormKeepsIt) {
  // "ongoing=1" expects the same start twice, since 11A's link and 33C's battery failed in the
  // same report. In the case with since and until, obeying `since` would add the loss of
  // 2026-05-05 at 23:59:10, and obeying `until` could cut the day short; the expected rows are
  // just those of the plain field filter.
  const FilterCase cases[] = {
      {"a field",
       "field=1-1",
       {"2026-05-06 10:00:30.000", "2026-05-06 10:00:20.000"},
       R"(id="field" name="field" value="1-1")"},
      {"a team, by its exact name",
       "team=11A",
       {"2026-05-06 10:10:10.000", "2026-05-06 10:00:20.000"},
       R"(id="team" name="team" value="11A")"},
      {"a kind",
       "kind=lowBattery",
       {"2026-05-06 10:10:10.000"},
       R"(<option value="lowBattery" selected>Low battery</option>)"},
      {"a team and a field",
       "team=33C&field=1-3",
       {"2026-05-06 10:20:05.000"},
       R"(data-field="1-3" data-team="33C" data-kind="")"},
      {"the hostile name, escaped",
       "team=%3Ci%3E%22%26%27x",
       {"2026-05-06 10:20:05.000"},
       std::string(R"(id="team" name="team" value=")") + kHostileHtml + "\""},
      {"those still going on",
       "ongoing=1",
       {"2026-05-06 10:10:10.000", "2026-05-06 10:10:10.000"},
       R"(id="ongoing" name="ongoing" value="1" checked>)"},
      {"the day's, whatever since and until say",
       "since=2026-05-05&until=2026-05-06%2010:05&kind=linkLost&field=1-1",
       {"2026-05-06 10:00:30.000", "2026-05-06 10:00:20.000"},
       R"(<option value="linkLost" selected>Link lost</option>)"},
      {"nothing fits", "kind=fieldSilent", {}, "No incident today fits these filters."},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Reply page = Get("/incidents/?" + c.query);
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(RowStarts(page.body), c.starts) << page.body;
    EXPECT_NE(page.body.find(c.form), std::string::npos) << page.body;
    // Each case sets at least one filter, so the way back to the whole list must be offered.
    EXPECT_NE(page.body.find(">All incidents</a>"), std::string::npos);
  }
  // A part of a name is not the team.
  EXPECT_TRUE(RowStarts(Get("/incidents/?team=11").body).empty());
}

// Two a page: the "Older" links walk the day's incidents once each, newest
// first, and keep the filter.
TEST_F(IncidentsPageTest, OlderLinksWalkEachIncidentOnceKeepingTheFilter) {
  // The whole day fits on one page of the default size, which gives the order that the walk in
  // small pages has to reproduce.
  const std::vector<std::string> all = RowIds(Get("/incidents/").body);
  ASSERT_EQ(all.size(), 7u);
  // The filter ends in "&" so that "limit" can follow it, and it stands before the limit just as
  // OlderPageQuery writes it, which the prefix check below relies on.
  for (const std::string& filter : {std::string(), std::string("kind=linkLost&")}) {
    SCOPED_TRACE(filter);
    std::vector<std::string> walked;
    std::string target = "/incidents/?" + filter + "limit=2";
    // Seven rows at two a page take four pages; the bound of ten ends the test if a cursor does
    // not move on. The first page holds two of the three incidents of 10:20:05 and the second page
    // the third, so a cursor made of the start time alone would repeat or skip one.
    for (int pages = 0; !target.empty() && pages < 10; ++pages) {
      const Reply page = Get(target);
      ASSERT_EQ(page.status, 200) << page.body;
      const std::vector<std::string> ids = RowIds(page.body);
      EXPECT_LE(ids.size(), 2u);
      walked.insert(walked.end(), ids.begin(), ids.end());
      EXPECT_EQ(page.body.find("data-first-page=\"true\"") != std::string::npos, pages == 0);
      std::smatch older;
      // Cleared before the search, so a page without an "Older" link ends the loop.
      target.clear();
      if (std::regex_search(page.body, older,
                            std::regex(R"re(href="([^"]+)" rel="next">Older<)re"))) {
        // The link was escaped for its attribute, and the request needs the plain "&" back.
        target = std::regex_replace(older[1].str(), std::regex("&amp;"), "&");
        EXPECT_EQ(target.find("/incidents/?" + filter), 0u) << target;
        EXPECT_NE(target.find("limit=2&before="), std::string::npos) << target;
      }
    }
    std::vector<std::string> expected = all;
    if (!filter.empty()) {
      // Every incident but the battery's.
      const std::string battery =
          All(Get("/incidents/?kind=lowBattery").body, R"re(<tr data-id="(\d+)")re").at(0);
      // Ids are unique, so this takes out one row and leaves the order of the other six as it was.
      std::erase(expected, battery);
    }
    EXPECT_EQ(walked, expected);
  }
}

TEST_F(IncidentsPageTest, ABadParameterAnswers400SayingWhatIsWrong) {
  // `error` is a part of the message, not always all of it. Several values sit just past a limit:
  // 256 for a field number, 0 and 1001 for the page size, 31 bytes for a name. Kinds are matched
  // with their case, so "LinkLost" is refused.
  const struct {
    std::string query;
    std::string error;
  } cases[] = {
      {"field=1",
       R"(field must be a field set and field as S-F, each from 0 to 255 (like 1-2), not "1")"},
      {"field=1-256", R"(not "1-256")"},
      {"kind=noLink",
       R"(kind "noLink" is a station's state, not a kind of incident: want one of linkLost, )"
       R"(lowBattery, poorRadio, fieldSilent)"},
      {"kind=LinkLost",
       R"(kind must be one of linkLost, lowBattery, poorRadio, fieldSilent, not "LinkLost")"},
      {"ongoing=yes", R"(ongoing must be 1 (only incidents still going on) or 0, not "yes")"},
      {"limit=0", R"(limit must be a whole number from 1 to 1000, not "0")"},
      {"limit=1001", R"(not "1001")"},
      {"before=12", R"(before must be the next cursor of an earlier page, not "12")"},
      {"before=12.01", R"(not "12.01")"},
      {"team=" + std::string(31, 'x'), "team must be a team's name, at most 30 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const Reply reply = Get("/incidents/?" + c.query);
    EXPECT_EQ(reply.status, 400);
    // The message repeats the parameter's value, which plain text keeps from being read as markup.
    EXPECT_EQ(reply.headers["Content-Type"], "text/plain; charset=utf-8");
    EXPECT_NE(reply.body.find(c.error), std::string::npos) << reply.body;
  }
}

TEST_F(IncidentsPageTest, AHostileTeamNameIsTextEverywhere) {
  const std::string body = Get("/incidents/").body;
  // The hostile name starts with this tag, so finding it would mean the name was written unescaped
  // somewhere.
  EXPECT_EQ(body.find("<i>"), std::string::npos) << "a team name is text, not markup";
  // In the list and the summary, linked to its page.
  const std::string link =
      std::string(R"(<a href="/teams/%3Ci%3E%22%26%27x">)") + kHostileHtml + "</a>";
  // One link is the row of its single loss and the other its row in the robot summary. The name is
  // percent-encoded in the path and HTML-escaped in the text.
  size_t count = 0;
  for (size_t at = body.find(link); at != std::string::npos; at = body.find(link, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << body;
}

// Replaces SetUp without calling the base's, so no row is stored and Build is never called: the
// page meets an index that is not ready.
class IncidentsPageNotReadyTest : public IncidentsPageTest {
 protected:
  void SetUp() override { Serve(unbuilt_); }
  // Destroyed before the base's server and page, which is in order because TearDown has stopped
  // the server by then.
  fieldindex::IncidentIndex unbuilt_{{.clock_interval = std::chrono::milliseconds(0)}};
};

TEST_F(IncidentsPageNotReadyTest, SaysTheIndexIsBeingBuilt) {
  const Reply page = Get("/incidents/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("The incidents are not ready yet: the field log is still being read."),
            std::string::npos)
      << page.body;
  // The message takes the place of the list; an empty list would read as a day without incidents.
  EXPECT_EQ(page.body.find("id=\"incident-list\""), std::string::npos);
}

}  // namespace
}  // namespace incidents
