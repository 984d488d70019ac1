// The team pages and answers through the real HTTP server and router on
// loopback, over a team index built from a real k4comm file.
#include "kestrand/teams/team_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "kestrand/http/server.h"
#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"
#include "kestrand/routes/route_table.h"
#include "testing/http_client.h"

namespace teams {
namespace {

using namespace std::string_literals;
using testlib::Reply;

// The status bit that stands for a station's link here: Store sets it for a station that is up and
// passes 0 otherwise, which the index then counts as a lost link.
constexpr uint16_t kConnected = 0x0001;

// A station in a report: its raw name bytes (up to ten, NUL-padded) and
// its link.
struct At {
  // May hold NUL bytes, so its length counts and not a terminator.
  std::string name;
  // True by default so that a fixture row can give just the name, as {"22B"} does.
  bool up = true;
};

// Copies by length and not as a C string, so a name with a NUL inside, such as "x\0y", arrives
// whole. A name longer than the array is cut to fit.
k4field::TeamName RawName(const std::string& bytes) {
  k4field::TeamName name;
  std::memcpy(name.bytes.data(), bytes.data(), std::min(bytes.size(), name.bytes.size()));
  return name;
}

// Sets up the whole chain anew for each test: reports in a database, the index built from them,
// the pages over the index, and a router and server in front. Tests then speak HTTP only, through
// Get.
class TeamPagesTest : public ::testing::Test {
 protected:
  // Stores a status report of match 2-1-`num` on field 1-`field` at second
  // `second` of 10:00.
  void Store(int64_t num, uint8_t field, int second, std::array<At, 4> stations) {
    k4field::SystemStatus status;
    // The slots are Red 1, Red 2, Blue 1 and Blue 2 in that order, as the stations in the expected
    // answers show.
    for (size_t s = 0; s < 4; ++s) {
      status.TeamStatus[s].TeamName = RawName(stations[s].name);
      status.TeamStatus[s].Status = k4field::TeamStatusFlags(stations[s].up ? kConnected : 0);
      status.TeamStatus[s].BatteryLevel = 80;
      status.TeamStatus[s].RadioQuality = 150;
    }
    const std::vector<uint8_t> payload = k4fieldlog::testkit::EncodeReport(status);
    k4fieldlog::K4commRow row;
    char time[32];
    // Seconds past 59 carry into the minutes: second 100 is stored as 10:01:40.000.
    std::snprintf(time, sizeof time, "2026-05-06 10:%02d:%02d.000", second / 60, second % 60);
    row.timestamp = time;
    row.dir = "R";
    row.fieldset_id = 1;
    row.field_id = field;
    row.match_round = 2;
    row.match_instance = 1;
    row.match_num = num;
    row.data = payload;
    // A failure here leaves only Store; SetUp goes on with its next call, though the test is
    // marked as failed.
    ASSERT_TRUE(db_.Insert(row));
  }

  void SetUp() override {
    // Match 1 on field 1: a team at each station; Red 1 has no name before
    // the match starts and loses its link at 0:20 until 0:25.
    Store(1, 1, 0, {{{"", true}, {"22B"}, {"33C"}, {"44D"}}});
    // 11A is first named here, so its "first" is 10:00:10, while the time of its loss still counts
    // from the match's first report at 10:00:00.
    Store(1, 1, 10, {{{"11A", true}, {"22B"}, {"33C"}, {"44D"}}});
    Store(1, 1, 20, {{{"11A", false}, {"22B"}, {"33C"}, {"44D"}}});
    // The link is back 5 s after the report that lost it, which gives atMs 20000 and lastedMs 5000
    // in the answer.
    Store(1, 1, 25, {{{"11A", true}, {"22B"}, {"33C"}, {"44D"}}});
    // Match 2 on field 2: 11A moved to Blue 2 and loses its link to the end;
    // Red 2 shows two names; the names to escape play at Red 1 and Blue 1.
    Store(2, 2, 100, {{{"a/b"}, {"22B"}, {"12 A"}, {"11A", true}}});
    // 11A is down from here to the last report at second 130, so its loss starts 10 s into the
    // match and lasts 20 s. 55E replaces 22B at Red 2 and its "first" is this report.
    Store(2, 2, 110, {{{"."}, {"55E"}, {"50%"}, {"11A", false}}});
    // The s suffix keeps the bytes after the NUL; a plain literal turned into a string would end
    // at "x".
    Store(2, 2, 120, {{{".."}, {"55E"}, {"x\0y"s}, {"11A", false}}});
    // The first literal is split because a hex escape takes every hex digit that follows, so
    // "\xFF1" would be one escape. The lone 0xFF byte is not UTF-8; the answers show this team as
    // U+FFFD followed by "1".
    Store(2, 2, 130,
          {{{"\xFF"
             "1"},
            {"55E"},
            {"a~b"},
            {"11A", false}}});
    // The reports must be stored before this call, and the build must end before the first
    // request, since the pages answer 503 until the index is ready.
    index_.Build(db_.database());
    index_.WaitBuilt();
    ASSERT_TRUE(index_.ready());

    kestrand::Result<std::unique_ptr<TeamPages>> pages =
        TeamPages::New(index_, routes::NavLinks(true));
    ASSERT_TRUE(pages.ok()) << pages.error();
    pages_ = std::move(pages).value();
    ASSERT_TRUE(routes::Mount(router_, routes::Feature::kTeams, {.team_pages = pages_.get()}).ok());
    server_ = http::ServeRouter(router_);
    // Port 0 lets the system pick a free port, which Get reads back from the server.
    const kestrand::Status listening = server_->Listen("127.0.0.1:0");
    ASSERT_TRUE(listening.ok()) << listening.error();
    server_->Start();
  }
  void TearDown() override {
    // Null when an assertion ended SetUp early: TearDown runs even then.
    if (server_) server_->Stop();
  }

  Reply Get(const std::string& target) { return testlib::Fetch(server_->port(), "GET", target); }

  // The order of the members matters: they are destroyed from the last to the first, so the server
  // goes before the router and pages it serves from, and the index outlives the pages that refer
  // to it.
  k4fieldlog::testkit::SqliteK4comm db_;
  fieldindex::TeamIndex index_;
  std::unique_ptr<TeamPages> pages_;
  http::Router router_{routes::RouteGroups()};
  std::unique_ptr<http::Server> server_;
};

struct AnswerCase {
  const char* label;
  std::string target;
  int status;
  // The whole body, or for a 200 a fragment of it when this does not begin with "{". It must not
  // be empty for a 200, because its first character is read.
  std::string body;
};

TEST_F(TeamPagesTest, AnswersEachCaseOfTheTable) {
  // Names sort by their bytes, so "." (0x2E) comes before "1" (0x31). "next" is the last name on
  // the page while more teams follow: three teams after "55E" end at "x\0y", with the U+FFFD name
  // still to come.
  const AnswerCase cases[] = {
      {"the list, by name bytewise", "/api/teams?limit=4", 200,
       R"({"teams":[{"team":".","matches":1,"linkLosses":0},)"
       R"({"team":"..","matches":1,"linkLosses":0},)"
       R"({"team":"11A","matches":2,"linkLosses":2},)"
       R"({"team":"12 A","matches":1,"linkLosses":0}],"next":"12 A"})"},
      {"the next page after the cursor", "/api/teams?limit=3&before=55E", 200,
       R"({"teams":[{"team":"a/b","matches":1,"linkLosses":0},)"
       R"({"team":"a~b","matches":1,"linkLosses":0},)"
       R"({"team":"x\u0000y","matches":1,"linkLosses":0}],"next":"x\u0000y"})"},
      {"a team at each station, with an empty name in early reports and a loss", "/api/teams/11A",
       200,
       R"({"team":"11A","matches":[)"
       R"({"round":2,"instance":1,"num":1,"fieldSet":1,"field":1,"station":"Red 1",)"
       R"("first":"2026-05-06 10:00:10.000","last":"2026-05-06 10:00:25.000",)"
       R"("linkLosses":[{"atMs":20000,"lastedMs":5000}],"lowestBattery":80,)"
       R"("lowestRadioQuality":150},)"
       R"({"round":2,"instance":1,"num":2,"fieldSet":1,"field":2,"station":"Blue 2",)"
       R"("first":"2026-05-06 10:01:40.000","last":"2026-05-06 10:02:10.000",)"
       R"("linkLosses":[{"atMs":10000,"lastedMs":20000}],"lowestBattery":80,)"
       R"("lowestRadioQuality":150}]})"},
      {"two names on one station", "/api/teams/55E", 200,
       R"({"team":"55E","matches":[)"
       R"({"round":2,"instance":1,"num":2,"fieldSet":1,"field":2,"station":"Red 2",)"
       R"("first":"2026-05-06 10:01:50.000","last":"2026-05-06 10:02:10.000",)"
       R"("linkLosses":[],"lowestBattery":80,"lowestRadioQuality":150}]})"},
      {"a name with a space", "/api/teams/12%20A", 200, R"("team":"12 A")"},
      {"a name with %", "/api/teams/50%25", 200, R"("team":"50%")"},
      {"a name with a slash", "/api/teams/a~2Fb", 200, R"("team":"a/b")"},
      {"a name that is a dot", "/api/teams/~2E", 200, R"("team":".")"},
      {"a name that is two dots", "/api/teams/~2E.", 200, R"("team":"..")"},
      {"a name holding NUL", "/api/teams/x~00y", 200, R"("team":"x\u0000y")"},
      {"ill-formed UTF-8, repaired", "/api/teams/%EF%BF%BD1", 200,
       "\"team\":\"\xEF\xBF\xBD"
       "1\""},
      {"an unknown team", "/api/teams/77G", 404, R"({"error":"no team \"77G\" has played"})"},
      {"a malformed escape", "/api/teams/a~2", 400,
       R"({"error":"team name \"a~2\": \"~\" must be followed by two upper-case hex digits"})"},
      {"ill-formed UTF-8 in the path", "/api/teams/%FF1", 400,
       R"({"error":"team name \"\\ufffd1\" is not well-formed UTF-8"})"},
      {"a bad limit", "/api/teams?limit=0", 400,
       R"({"error":"limit must be a whole number from 1 to 1000, not \"0\""})"},
      {"below a team", "/api/teams/11A/x", 404, "404 page not found\n"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Reply reply = Get(c.target);
    EXPECT_EQ(reply.status, c.status);
    // A 200 given as a fragment is searched for, so those cases check just how the name is
    // decoded; JSON objects and error replies must match to the byte.
    if (c.status == 200 && c.body.front() != '{') {
      EXPECT_NE(reply.body.find(c.body), std::string::npos) << reply.body;
    } else {
      EXPECT_EQ(reply.body, c.body);
    }
  }
}

// Every team's page is reached by the link the list makes, escapes and all.
TEST_F(TeamPagesTest, EveryTeamPageIsReachedByItsLinkOnTheList) {
  const Reply list = Get("/teams/");
  ASSERT_EQ(list.status, 200);
  // Only links that open a table cell count, which keeps other links on the page, such as those of
  // the navigation bar, out of the list.
  const std::regex link(R"re(<td><a href="(/teams/[^"]+)">)re");
  std::vector<std::string> hrefs;
  for (auto at = std::sregex_iterator(list.body.begin(), list.body.end(), link);
       at != std::sregex_iterator(); ++at) {
    hrefs.push_back((*at)[1]);
  }
  // Thirteen distinct names: 11A and 22B play in both matches but have one row each, and the empty
  // name of the first report makes no team.
  ASSERT_EQ(hrefs.size(), 13u) << list.body;
  for (const std::string& href : hrefs) {
    SCOPED_TRACE(href);
    // The link is requested just as the page wrote it, so a name escaped wrongly by the list fails
    // here.
    const Reply page = Get(href);
    EXPECT_EQ(page.status, 200) << page.body;
    EXPECT_NE(page.body.find("<nav class=\"site-nav\""), std::string::npos);
  }
}

TEST_F(TeamPagesTest, TheTeamPageFlagsLossesOnTwoFieldsAndDrawsEachLoss) {
  const Reply page = Get("/teams/11A");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Lost link on 2 fields"), std::string::npos) << page.body;
  // Match 1 lasts 25 s from its first report: lost from 80% for 20%.
  EXPECT_NE(page.body.find("<a class=\"link-strip\" href=\"/matches/2-1-1\""), std::string::npos);
  EXPECT_NE(page.body.find("<span class=\"lost\" style=\"left:80.00%;width:20.00%\">"),
            std::string::npos);
  // Match 2 lasts 30 s from its first report: lost from 10 s (33.33%) for 20 s (66.67%).
  EXPECT_NE(page.body.find("<span class=\"lost\" style=\"left:33.33%;width:66.67%\">"),
            std::string::npos);
  // One field only: no flag.
  EXPECT_EQ(Get("/teams/22B").body.find("Lost link on"), std::string::npos);
}

TEST_F(TeamPagesTest, TheListFiltersByTextTheNameHolds) {
  const Reply page = Get("/teams/?team=a");
  ASSERT_EQ(page.status, 200);
  // The lower-case "a" of the filter must find the capital "A" in these names, while 22B holds
  // neither.
  EXPECT_NE(page.body.find(">12 A</a>"), std::string::npos);
  EXPECT_NE(page.body.find(">11A</a>"), std::string::npos);
  EXPECT_EQ(page.body.find(">22B</a>"), std::string::npos);
  // The pages must give the same statuses as the JSON answers for an unknown team and a malformed
  // escape.
  EXPECT_EQ(Get("/teams/77G").status, 404);
  EXPECT_EQ(Get("/teams/a~2").status, 400);
}

}  // namespace
}  // namespace teams
