// The home page and "/api/summary" through the real HTTP server and router
// on loopback, over a status table, match directory and error tally filled
// in memory.
#include "kestrand/home/home_page.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <string>
#include <vector>

#include "kestrand/base/log_time.h"
#include "kestrand/http/server.h"
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"
#include "kestrand/routes/route_table.h"
#include "testing/http_client.h"

namespace home {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::steady_clock;
using std::chrono::system_clock;

// Serves a HomePage through a router and a server on loopback. A test calls Start once, with the
// links and sources it needs, and then fetches with Get or Summary.
class HomePageTest : public ::testing::Test {
 protected:
  // Without sources the page still starts, since New only stores them; the tests about links and
  // paths rely on this.
  void Start(std::span<const HomeLink> links, SummarySources sources = {}) {
    kestrand::Result<std::unique_ptr<HomePage>> page =
        HomePage::New(links, routes::NavLinks(true), std::move(sources));
    ASSERT_TRUE(page.ok()) << page.error();
    page_ = std::move(page).value();
    ASSERT_TRUE(routes::Mount(router_, routes::Feature::kHome, {.home_page = page_.get()}).ok());
    // A second route beside the page's own. LinksToEachPageInOrder reads its "f" back to show that
    // the "/" pattern does not take over a more specific one.
    router_.Handle("/fields/", [](http::ResponseWriter& w, const http::Request&) { w.Write("f"); });
    server_ = http::ServeRouter(router_);
    // Port 0 lets the system pick a free port, which Get asks the server for; tests running side
    // by side do not collide.
    ASSERT_TRUE(server_->Listen("127.0.0.1:0").ok());
    server_->Start();
  }
  // Stopping here, not in a destructor, matters to SummaryTest: its members are destroyed before
  // this base's, and the page holds pointers to them. TearDown runs before either. The server is
  // null if Start failed early or was not called.
  void TearDown() override {
    if (server_) server_->Stop();
  }
  testlib::Reply Get(const std::string& target) {
    return testlib::Fetch(server_->port(), "GET", target);
  }
  // The summary's JSON, parsed.
  rapidjson::Document Summary() {
    const testlib::Reply reply = Get(std::string(kSummaryApiPath));
    // These are EXPECT checks because the fatal ASSERT forms can only be used in functions
    // returning void.
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.headers["Content-Type"], "application/json");
    rapidjson::Document json;
    // Parse copies the strings into the document, so it can be returned after the reply is gone.
    json.Parse(reply.body.c_str());
    EXPECT_FALSE(json.HasParseError()) << reply.body;
    return json;
  }

  // Members are destroyed in reverse order: the server first, then the router, then the page whose
  // handlers the router calls.
  std::unique_ptr<HomePage> page_;
  http::Router router_{routes::RouteGroups()};
  std::unique_ptr<http::Server> server_;
};

TEST_F(HomePageTest, LinksToEachPageInOrder) {
  Start(routes::HomeLinks(true));
  const testlib::Reply home = Get("/");
  ASSERT_EQ(home.status, 200);
  EXPECT_EQ(home.headers["Content-Type"], "text/html; charset=utf-8");
  EXPECT_NE(home.body.find("href=\"/static/bootstrap.min.css\""), std::string::npos);
  const size_t summary = home.body.find("id=\"summary\"");
  // The closing bracket and the strong title are part of the text sought, so a plain link to the
  // same path elsewhere on the page does not match.
  const size_t live = home.body.find("href=\"/live/\"><strong>Live wall</strong>");
  const size_t fields = home.body.find("href=\"/fields/\"><strong>Fields</strong>");
  const size_t matches = home.body.find("href=\"/matches/\"><strong>Matches</strong>");
  const size_t metrics = home.body.find("href=\"/metrics\"><strong>Metrics</strong>");
  // The order checks below compare offsets, and npos is the largest size_t: a missing Metrics link
  // would pass as coming after Matches. Presence is therefore asserted first.
  ASSERT_NE(summary, std::string::npos) << home.body;
  ASSERT_NE(live, std::string::npos) << home.body;
  ASSERT_NE(metrics, std::string::npos) << home.body;
  ASSERT_NE(fields, std::string::npos) << home.body;
  ASSERT_NE(matches, std::string::npos) << home.body;
  EXPECT_LT(summary, live) << "the page opens with the summary";
  EXPECT_LT(live, fields);
  EXPECT_LT(fields, matches);
  EXPECT_LT(matches, metrics);
  // Other routes keep theirs.
  EXPECT_EQ(Get("/fields/").body, "f");
}

TEST_F(HomePageTest, EveryOtherPathIsNotFound) {
  // The path and title hold characters that HTML reserves, so the expected link shows that both
  // are escaped inside the attribute and in the text.
  const HomeLink escaped[] = {{"/a?b=<1>&c", "<Title>", "a & b"}};
  Start(escaped);
  EXPECT_NE(Get("/").body.find("href=\"/a?b=&lt;1&gt;&amp;c\"><strong>&lt;Title&gt;</strong>"),
            std::string::npos);
  // "/matches/" is a real page's path, but this fixture mounts no route for it, so it falls to the
  // "/" pattern like the made-up ones.
  for (const char* path : {"/nothing", "/index.html", "/matches/", "/api/x", "/a/b"}) {
    const testlib::Reply reply = Get(path);
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_EQ(reply.body, "404 page not found\n") << path;
    EXPECT_EQ(reply.headers["Content-Type"], "text/plain; charset=utf-8") << path;
  }
}

// Three fields, three matches and five log rows, each placed on either side
// of the summary's time bounds.
class SummaryTest : public HomePageTest {
 protected:
  void SetUp() override {
    // Reports are aged on the steady clock and stored rows carry wall-clock text, so both clocks
    // are read once here and every age below is counted from them.
    const system_clock::time_point now = system_clock::now();
    const steady_clock::time_point steady = steady_clock::now();
    // Fields 1/1 and 1/2 reported a moment ago, 2/1 half a minute ago.
    const auto report = [&](uint8_t field_set, uint8_t field, seconds age) {
      k4fieldlog::ReportStamp stamp;
      stamp.received_at = steady - age;
      status_.ApplyReport(k4fieldlog::MakeFieldKey(field_set, field), {}, stamp);
    };
    // With ages of 0, 2 and 30 seconds, all three fields are known but only the first two count as
    // reporting.
    report(1, 1, seconds(0));
    report(1, 2, seconds(2));
    report(2, 1, seconds(30));

    // Match 1 ended two hours ago, matches 2 and 3 within the hour.
    directory_.Build(field_db_.database());
    directory_.WaitBuilt();
    const std::string two_hours_ago = logtime::Format(now - minutes(120));
    const std::string half_an_hour_ago = logtime::Format(now - minutes(30));
    const std::string just_now = logtime::Format(now);
    const auto record = [&](int64_t rowid, int64_t num, const std::string& time) {
      directory_.Record({rowid, {2, 1, num}, k4fieldlog::MakeFieldKey(1, 1), true, time});
    };
    // Match 2 has a row on each side of the hour. It counts once in the total and, by its later
    // row, as recent: rows 1 to 5 give 3 matches, 2 of them in the last hour.
    record(1, 1, two_hours_ago);
    record(2, 1, two_hours_ago);
    record(3, 2, two_hours_ago);
    record(4, 2, half_an_hour_ago);
    record(5, 3, just_now);
    directory_.Settle(true);

    // Errors: two within the hour (the newest with markup), one stamped
    // two hours ago, one with no time of its own; and a warning.
    const auto stored = [&](int64_t rowid, const std::string& time, int64_t level,
                            const std::string& message) {
      kestrand::StoredLogRow row;
      row.timestamp = time;
      row.level = level;
      row.host = "h";
      row.message = message;
      errors_.Stored(row, rowid);
    };
    stored(10, half_an_hour_ago, 3, "first");
    stored(11, two_hours_ago, 2, "old");
    // Level 0 is the most severe, yet this row is not counted: its year 1 time lies far before the
    // hour.
    stored(12, "0001-01-01 00:00:00.000", 0, "no time");
    stored(13, just_now, 2, "<b>boom</b> & out");
    // Has the highest row id and the newest time, so the newest error stays row 13 only if the
    // level is checked as well.
    stored(14, just_now, 4, "a warning");
    errors_.Settle(true);

    // Incidents: a link lost a moment ago and still lost, one that ended,
    // and one of the day before, which is not today's.
    incidents_.Build(field_db_.database());
    incidents_.WaitBuilt();
    // Stores one status row for team "11A". Battery and radio stay fixed, so between rows of a
    // match only the link flag and the time change.
    const auto link = [&](int64_t rowid, uint8_t field, int64_t num, system_clock::time_point at,
                          bool up) {
      k4field::SystemStatus status;
      std::copy_n("11A", 3, status.TeamStatus[0].TeamName.bytes.begin());
      status.TeamStatus[0].Status = k4field::TeamStatusFlags(up ? 0x0001 : 0x0000);
      status.TeamStatus[0].BatteryLevel = 90;
      status.TeamStatus[0].RadioQuality = 200;
      k4fieldlog::OwnedK4commRow row;
      row.timestamp = logtime::Format(at);
      row.dir = "R";
      row.fieldset_id = 1;
      row.field_id = field;
      row.match_round = 2;
      row.match_instance = 1;
      row.match_num = num;
      incidents_.Record({rowid, row, &status});
    };
    const system_clock::time_point day_before = now - std::chrono::hours(24);
    // Up, down, up: one loss that ended, all of it a day back, so it adds to neither today's count
    // nor the ongoing one.
    link(1, 2, 9, day_before - seconds(2), true);
    link(2, 2, 9, day_before - seconds(1), false);
    link(3, 2, 9, day_before, true);
    // Up, down, up, down: the first loss ended and the second did not, which gives the 2 incidents
    // today and 1 ongoing that the tests expect.
    link(4, 1, 1, now - seconds(4), true);
    link(5, 1, 1, now - seconds(3), false);
    link(6, 1, 1, now - seconds(2), true);
    link(7, 1, 1, now - seconds(1), false);
    incidents_.Settle(true);
    // The start of the recent window as the summary should report it: the fixture's time less
    // kRecentWithin, cut to the minute.
    since_ = kestrand::MinuteOf(logtime::Format(now - kRecentWithin));
  }

  // Hands out pointers to the fixture's own members, so the page reads what SetUp stored and must
  // not be served after they are gone.
  SummarySources Sources() {
    return {.status = &status_,
            .directory = &directory_,
            .incidents = &incidents_,
            .errors = &errors_,
            .intake = [] {
              return metrics::IntakeTotals{12, 6, 6, 5};
            }};
  }

  // Declared before the directory and the incident index, which are built from its database, so it
  // is destroyed after them.
  k4fieldlog::testkit::SqliteK4comm field_db_;
  k4fieldlog::StatusTable status_;
  fieldindex::MatchDirectory directory_;
  fieldindex::IncidentIndex incidents_{{.clock_interval = std::chrono::milliseconds(0)}};
  kestrand::ErrorTally errors_;
  std::string since_;
};

TEST_F(SummaryTest, ApiCountsWhatTheSourcesHold) {
  Start(routes::HomeLinks(true), Sources());
  const rapidjson::Document json = Summary();
  ASSERT_TRUE(json.IsObject());
  EXPECT_EQ(json["fields"]["known"].GetUint64(), 3u);
  EXPECT_EQ(json["fields"]["reporting"].GetUint64(), 2u);
  EXPECT_EQ(json["matches"]["total"].GetUint64(), 3u);
  EXPECT_EQ(json["matches"]["lastHour"].GetUint64(), 2u);
  EXPECT_TRUE(json["matches"]["complete"].GetBool());
  EXPECT_EQ(json["incidents"]["today"].GetInt64(), 2);
  EXPECT_EQ(json["incidents"]["ongoing"].GetInt64(), 1);
  EXPECT_TRUE(json["incidents"]["complete"].GetBool());
  const rapidjson::Value& logs = json["logs"];
  EXPECT_EQ(logs["errorsLastHour"].GetUint64(), 2u);
  EXPECT_EQ(std::string(logs["since"].GetString()), since_);
  const rapidjson::Value& newest = logs["newestError"];
  ASSERT_TRUE(newest.IsObject());
  EXPECT_EQ(newest["id"].GetInt64(), 13);
  EXPECT_EQ(newest["level"].GetInt64(), 2);
  EXPECT_EQ(std::string(newest["levelName"].GetString()), "crit");
  // JSON carries the message as logged; the page test below expects the same text with its markup
  // escaped.
  EXPECT_EQ(std::string(newest["message"].GetString()), "<b>boom</b> & out");
  EXPECT_EQ(std::string(newest["host"].GetString()), "h");
  const rapidjson::Value& intake = json["intake"];
  EXPECT_EQ(intake["gelfStored"].GetUint64(), 12u);
  EXPECT_EQ(intake["gelfDropped"].GetUint64(), 6u);
  EXPECT_EQ(intake["fieldStored"].GetUint64(), 6u);
  EXPECT_EQ(intake["fieldDropped"].GetUint64(), 5u);
}

TEST_F(SummaryTest, PageShowsTheSameCountsAndLinksTheErrorRows) {
  Start(routes::HomeLinks(true), Sources());
  const testlib::Reply home = Get("/");
  ASSERT_EQ(home.status, 200);
  EXPECT_EQ(home.headers["Cache-Control"], "no-store");
  // Each count is sought from its id up to the next tag, so "3<" cannot match 30, nor the same
  // number in another place.
  for (const char* shown : {
           "id=\"fields-known\">3<",
           "id=\"fields-reporting\">2<",
           "id=\"matches-total\">3<",
           "id=\"matches-last-hour\">2<",
           "Incidents today: <span class=\"fs-2 fw-bold\" id=\"incidents-today\">2</span>, "
           "<strong id=\"incidents-ongoing\">1</strong> ongoing</p>",
           "<a class=\"stretched-link\" href=\"/incidents/\" id=\"incidents-link\">",
           "id=\"errors-last-hour\">2<",
           "id=\"gelf-stored\">12<",
           "id=\"gelf-dropped\">6<",
           "id=\"field-stored\">6<",
           "id=\"field-dropped\">5<",
           "(crit): &lt;b&gt;boom&lt;/b&gt; &amp; out</p>",
       }) {
    EXPECT_NE(home.body.find(shown), std::string::npos) << shown << "\n" << home.body;
  }
  // The link asks the viewer for levels 0-3 since the minute counted from.
  std::string since = since_;
  // The minute has one space, between date and time, which the link carries percent-encoded. The
  // ampersand in the expected link is escaped because it stands in an HTML attribute.
  since.replace(since.find(' '), 1, "%20");
  EXPECT_NE(
      home.body.find("href=\"/logs/?level=3&amp;since=" + since + "\" id=\"error-rows-link\""),
      std::string::npos)
      << home.body;
  EXPECT_EQ(home.body.find("Field logging is off"), std::string::npos);
}

TEST_F(HomePageTest, WithoutFieldLoggingOrErrorsTheSummarySaysSo) {
  // Only the intake is given, so the other source pointers are null. The three field parts then
  // come out as null, meaning not measured, while the error and intake counts come out as plain
  // zeros.
  Start(routes::HomeLinks(false),
        {.intake = [] { return metrics::IntakeTotals{.gelf_stored = 4}; }});
  const rapidjson::Document json = Summary();
  EXPECT_TRUE(json["fields"].IsNull());
  EXPECT_TRUE(json["matches"].IsNull());
  EXPECT_TRUE(json["incidents"].IsNull());
  EXPECT_EQ(json["logs"]["errorsLastHour"].GetUint64(), 0u);
  EXPECT_TRUE(json["logs"]["newestError"].IsNull());
  EXPECT_EQ(json["intake"]["gelfStored"].GetUint64(), 4u);
  EXPECT_EQ(json["intake"]["fieldStored"].GetUint64(), 0u);
  const testlib::Reply home = Get("/");
  EXPECT_NE(home.body.find("Field logging is off."), std::string::npos) << home.body;
  EXPECT_NE(home.body.find("id=\"errors-last-hour\">0<"), std::string::npos) << home.body;
  // With no error the whole element is left out, not shown empty.
  EXPECT_EQ(home.body.find("id=\"newest-error\""), std::string::npos) << home.body;
}

}  // namespace
}  // namespace home
