// The match pages through the real HTTP server and router on loopback, over
// a real k4comm file and a catalog filled by hand (the directory's own tests
// cover the directory).
#include "kestrand/matches/match_pages.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "kestrand/http/json_reply.h"
#include "kestrand/http/server.h"
#include "kestrand/k4fieldlog/k4comm.h"
#include "kestrand/k4fieldlog/template_content.h"
#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/k4fieldlog/testing/recording_response.h"
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"
#include "kestrand/logs/log_json.h"
#include "kestrand/logs/testing/log_table.h"
#include "kestrand/matches/match_json.h"
#include "kestrand/routes/route_table.h"
#include "testing/http_client.h"

namespace matches {
namespace {

using k4fieldlog::MatchKey;
using testlib::Reply;

// The catalog as a test sets it: nothing is the directory being built.
class FakeCatalog : public MatchCatalog {
 public:
  std::optional<MatchPage> Page(const MatchPageQuery& query) const override {
    if (!matches) return std::nullopt;
    // Paging and filtering go through the real PageOf, so the tests of cursors, limits and filters
    // exercise that code and not a copy of it.
    return fieldindex::PageOf(*matches, query);
  }
  DirectoryState State() const override {
    DirectoryState state = directory;
    // `ready` is derived from whether there are matches, so a test cannot set up a ready directory
    // without a list. Whatever it puts into directory.ready is overwritten.
    state.ready = matches.has_value();
    return state;
  }
  MatchLookup Find(const MatchKey& key) const override {
    // Not ready and unknown are separate answers: the first says nothing about the match, so a
    // match can still be shown from its stored reports, while the second says that the finished
    // directory does not hold it.
    if (!matches) return MatchLookup{MatchLookup::State::kNotReady, {}};
    for (const MatchSummary& match : *matches) {
      if (match.key == key) return MatchLookup{MatchLookup::State::kFound, match};
    }
    return MatchLookup{MatchLookup::State::kUnknown, {}};
  }
  std::optional<std::vector<MatchSummary>> matches;
  DirectoryState directory;  // all but `ready`
};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search goes on one character after each hit, so overlapping hits would count too. The
  // parts used in these tests cannot overlap themselves.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Team 0 plays all match long; team 2 ("<i>99") loses its link 12.3 s
// after the first report and has it back 2.5 s later.
k4field::SystemStatus Report(bool team2_connected, uint8_t team2_battery) {
  k4field::SystemStatus s;
  const std::string names[] = {"1234A", "", "<i>99", "5678B"};
  for (size_t t = 0; t < 4; ++t) {
    // Copies the characters without a terminator and leaves the rest of the name's bytes as the
    // default status has them. The empty name of team 1 copies nothing, and the timeline shows
    // that team as "(blank)".
    std::copy(names[t].begin(), names[t].end(), s.TeamStatus[t].TeamName.bytes.begin());
  }
  // With this status and these field bits the series has team 0 connected and in mode 3 in all its
  // reports. Its values do not change either, so its lowest battery and radio quality both fall on
  // the first report.
  s.TeamStatus[0].Status = k4field::TeamStatusFlags(0x0001);
  s.TeamStatus[0].FieldBits = k4field::FieldBits(0x20);
  s.TeamStatus[0].BatteryLevel = 77;
  s.TeamStatus[0].RadioQuality = 210;
  // Just the link flag and the battery depend on the arguments. Radio quality stays 150 even while
  // the link is down, which lets the tests see how such reports are treated.
  s.TeamStatus[2].Status = k4field::TeamStatusFlags(team2_connected ? 0x0001 : 0x0000);
  s.TeamStatus[2].BatteryLevel = team2_battery;
  s.TeamStatus[2].RadioQuality = 150;
  s.TeamStatus[2].RadioRSSI = -70;
  return s;
}

// Runs a whole server for each test: SetUp stores the field log rows, fills the catalog, builds
// the pages, mounts them and starts listening. The members' order matters at the end, since they
// are destroyed in reverse: the server, router and pages go before the log reader, the log table
// and the database they refer to.
class MatchPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Match 1-1-5 gets seven rows, six reports and one row with direction "T", and the catalog
    // below says the same: 6 reports, 7 rows. The row of match 2-1-3 lies between them in time, so
    // a reader that ignored the match key would show up in the series and the CSV.
    Store("2024-05-06 12:00:00.000", "R", 1, 1, 5, Report(true, 90));
    Store("2024-05-06 12:00:01.000", "T", 1, 1, 5, Report(true, 90));  // not a report
    Store("2024-05-06 12:00:05.000", "R", 1, 1, 5, Report(true, 85));
    Store("2024-05-06 12:00:12.300", "R", 1, 1, 5, Report(false, 0));
    Store("2024-05-06 12:00:13.000", "R", 2, 1, 3, Report(true, 50));  // another match
    Store("2024-05-06 12:00:13.500", "R", 1, 1, 5, Report(false, 0));
    Store("2024-05-06 12:00:14.800", "R", 1, 1, 5, Report(true, 80));
    Store("2024-05-06 12:02:15.000", "R", 1, 1, 5, Report(true, 82));

    auto catalog = std::make_unique<FakeCatalog>();
    // MatchPages takes ownership of the catalog. This plain pointer is kept so that tests can
    // change the list afterwards, and it is valid as long as pages_ is.
    catalog_ = catalog.get();
    // The fake directory is not derived from the stored rows. A test that adds rows or changes
    // counts has to keep the two in step itself. The list is written newest first because the
    // tests expect that order on the page.
    catalog_->matches = std::vector<MatchSummary>{
        {{2, 1, 3},
         {k4fieldlog::MakeFieldKey(1, 3)},
         "2024-05-06 12:00:13.000",
         "2024-05-06 12:00:13.000",
         1,
         1,
         5},
        {{1, 1, 5},
         {k4fieldlog::MakeFieldKey(1, 2), k4fieldlog::MakeFieldKey(2, 1)},
         "2024-05-06 12:00:00.000",
         "2024-05-06 12:02:15.000",
         6,
         7,
         8},
    };
    // Built here and not in a member initialiser, because a derived fixture's constructor runs
    // before SetUp and may still change log_limits_.
    log_reader_ = std::make_unique<logs::LogReader>(log_table_.reader(), log_limits_);
    kestrand::Result<std::unique_ptr<MatchPages>> pages =
        MatchPages::New(std::move(catalog), db_, *log_reader_, routes::NavLinks(true));
    ASSERT_TRUE(pages.ok()) << pages.error();
    pages_ = std::move(pages).value();
    ASSERT_TRUE(
        routes::Mount(router_, routes::Feature::kMatchPages, {.match_pages = pages_.get()}).ok());
    // The match data export, to compare the CSV link with.
    router_.Handle("/fields/matchquery", [this](http::ResponseWriter& w, const http::Request& r) {
      k4fieldlog::MatchQuery(w, r, field_templates_, db_);
    });
    server_ = http::ServeRouter(router_);
    // Port 0 lets the system pick a free port, which Fetch then asks the server for, so test runs
    // side by side do not collide.
    const kestrand::Status listening = server_->Listen("127.0.0.1:0");
    ASSERT_TRUE(listening.ok()) << listening.error();
    server_->Start();
  }
  // Stops the server while the pages, database and log table are still alive, so no request can
  // run into members that are being destroyed.
  void TearDown() override { server_->Stop(); }

  void Store(const char* time, const char* dir, int64_t round, int64_t instance, int64_t num,
             const k4field::SystemStatus& status) {
    const std::vector<uint8_t> payload = k4fieldlog::testkit::EncodeReport(status);
    k4fieldlog::K4commRow row;
    row.timestamp = time;
    row.dir = dir;
    // Every row is stored under field set 1, field 2. The second field that the pages show for
    // 1-1-5, "Field 2-1", can therefore come from nowhere but the catalog.
    row.fieldset_id = 1;
    row.field_id = 2;
    row.match_round = round;
    row.match_instance = instance;
    row.match_num = num;
    row.data = payload;
    ASSERT_TRUE(db_.Insert(row));
  }

  Reply Fetch(const std::string& method, const std::string& target, const std::string& body = "",
              const std::string& content_type = "") {
    return testlib::Fetch(server_->port(), method, target, body, content_type);
  }

  // An application log row at `time`; its rowid.
  int64_t Log(const std::string& time, int64_t level = 6, const std::string& message = "row") {
    logs::LogRow row = logs::testkit::SampleRow(1, level);
    row.timestamp = time;
    row.message = message;
    return log_table_.Insert(row);
  }
  // The /api/matches/1-1-5/logs answer to `query`, parsed.
  rapidjson::Document Logs(const std::string& query = "") {
    const Reply reply = Fetch("GET", "/api/matches/1-1-5/logs" + query);
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.headers["Content-Type"], "application/json");
    rapidjson::Document document;
    document.Parse(reply.body.c_str(), reply.body.size());
    EXPECT_FALSE(document.HasParseError()) << reply.body;
    return document;
  }

  k4fieldlog::testkit::SqliteK4comm db_;
  logs::testkit::LogTable log_table_;
  logs::SearchLimits log_limits_;  // a test's constructor may change it
  std::unique_ptr<logs::LogReader> log_reader_;
  const web::TemplateSet field_templates_ =
      web::TemplateSet::Parse(k4fieldlog::EmbeddedTemplates()).value();
  FakeCatalog* catalog_ = nullptr;
  std::unique_ptr<MatchPages> pages_;
  http::Router router_{routes::RouteGroups()};
  std::unique_ptr<http::Server> server_;
};

TEST_F(MatchPagesTest, TheListShowsEachMatchNewestFirstWithItsLinks) {
  const Reply page = Fetch("GET", "/matches/");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.headers["Content-Type"], "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("<link rel=\"stylesheet\" href=\"/static/bootstrap.min.css\">"),
            std::string::npos);
  // Match 2-1-3 has a single row, so its first and last times are equal and its duration is
  // "0:00". Round 2 reads "Round of 16" and round 1 "Qualification".
  const std::string finals_like =
      "<td>Round of 16</td><td>1</td><td>3</td><td>Field 1-3</td><td>2024-05-06 12:00:13</td>"
      "<td>0:00</td><td>1</td>";
  const std::string qualification =
      "<td>Qualification</td><td>1</td><td>5</td><td>Field 1-2, Field 2-1</td>"
      "<td>2024-05-06 12:00:00</td><td>2:15</td><td>6</td>";
  const size_t first = page.body.find(finals_like);
  const size_t second = page.body.find(qualification);
  ASSERT_NE(first, std::string::npos) << page.body;
  ASSERT_NE(second, std::string::npos) << page.body;
  EXPECT_LT(first, second);
  // The closing quote is part of the pattern, so the timeline link is not also counted inside the
  // CSV link that begins with the same text.
  for (const char* link : {"href=\"/matches/1-1-5\"", "href=\"/matches/1-1-5.csv\"",
                           "href=\"/matches/2-1-3\"", "href=\"/matches/2-1-3.csv\""}) {
    EXPECT_EQ(Count(page.body, link), 1u) << link;
  }
  EXPECT_EQ(page.body.find("not ready"), std::string::npos);

  const Reply json = Fetch("GET", "/api/matches");
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(json.headers["Content-Type"], "application/json");
  // The expected text comes from MatchListJson itself with its default cursor and state; its exact
  // form is checked in that function's own tests. What counts here is that the handler passes on
  // the catalog's list unchanged.
  EXPECT_EQ(json.body, MatchListJson(*catalog_->matches));

  // The list is emptied but still present, which means a finished directory with no matches. The
  // test that follows uses reset() for the other case, a directory that is not finished.
  catalog_->matches->clear();
  EXPECT_NE(Fetch("GET", "/matches/").body.find("No match has been recorded yet."),
            std::string::npos);
  EXPECT_EQ(Fetch("GET", "/api/matches").body,
            R"({"matches":[],"next":null,"directory":{"full":false,"dropped":0}})");
}

TEST_F(MatchPagesTest, WhileTheDirectoryIsBuiltTheListSaysSoAndMatchesWithReportsStillShow) {
  catalog_->matches.reset();
  const Reply page = Fetch("GET", "/matches/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("The match list is not ready yet"), std::string::npos);
  EXPECT_EQ(page.body.find("<table"), std::string::npos);

  const Reply json = Fetch("GET", "/api/matches");
  EXPECT_EQ(json.status, 503);
  EXPECT_EQ(json.headers["Content-Type"], "application/json");
  EXPECT_EQ(json.body,
            R"({"error":"the match list is not ready yet: the field log is still being read"})");

  // Known by their reports meanwhile.
  const Reply timeline = Fetch("GET", "/matches/1-1-5");
  EXPECT_EQ(timeline.status, 200);
  EXPECT_EQ(timeline.body.find("Field 1-2"), std::string::npos);  // the directory's to tell
  EXPECT_EQ(Fetch("GET", "/api/matches/1-1-5/series").status, 200);
  // Even without a directory this is a 404 and not a 503: the stored rows themselves show that the
  // match has no reports.
  const Reply unknown = Fetch("GET", "/matches/1-1-9");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "no match 1-1-9 is recorded\n");
}

TEST_F(MatchPagesTest, TheCsvLinkGivesTheSameReplyAsTheExportForm) {
  for (const char* match : {"1-1-5", "2-1-3"}) {
    SCOPED_TRACE(match);
    const std::string name(match);
    // Cuts the name at fixed positions 0, 2 and 4, which works as long as round, instance and
    // number have one digit each. A longer name in the list above would need real splitting.
    const std::string form = "matchRound=" + name.substr(0, 1) +
                             "&matchInstance=" + name.substr(2, 1) +
                             "&matchNum=" + name.substr(4, 1);
    const Reply exported =
        Fetch("POST", "/fields/matchquery", form, "application/x-www-form-urlencoded");
    const Reply linked = Fetch("GET", "/matches/" + name + ".csv");
    EXPECT_EQ(linked.status, 200);
    EXPECT_EQ(linked.status, exported.status);
    for (const char* header : {"Content-Type", "Content-Disposition", "Content-Length"}) {
      EXPECT_EQ(linked.headers[header], exported.headers[header]) << header;
    }
    EXPECT_EQ(linked.body, exported.body);
  }
  const Reply csv = Fetch("GET", "/matches/1-1-5.csv");
  EXPECT_EQ(csv.headers["Content-Disposition"], "inline; filename=\"Match1-1-5.csv\"");
  EXPECT_EQ(Count(csv.body, "\n"), 7u);  // the header and six reports
}

TEST_F(MatchPagesTest, TheTimelineShowsTheFourTeamsAndTheEventTable) {
  const Reply page = Fetch("GET", "/matches/1-1-5");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.headers["Content-Type"], "text/html; charset=utf-8");
  const std::string& body = page.body;
  EXPECT_NE(body.find("<h1 class=\"h3 mt-2\">Qualification 1-5</h1>"), std::string::npos);
  EXPECT_NE(body.find("Field 1-2, Field 2-1 · started 2024-05-06 12:00:00 · lasted 2:15 · 6 "
                      "reports · <a href=\"/matches/1-1-5.csv\">CSV</a>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("data-series=\"/api/matches/1-1-5/series\""), std::string::npos);
  // The team named "<i>99" appears in two encodings: percent-escaped in the link's path and
  // HTML-escaped as the visible text. The blank name gets no link, because there is no team page
  // to lead to.
  for (const char* team :
       {"<h2 class=\"h6 mb-0\" style=\"color: #CC0000;\">Red 1: <a class=\"team-link\" "
        "href=\"/teams/1234A\">1234A</a></h2>",
        "<h2 class=\"h6 mb-0\" style=\"color: #CC0000;\">Red 2: (blank)</h2>",
        "<h2 class=\"h6 mb-0\" style=\"color: #0000CC;\">Blue 1: <a class=\"team-link\" "
        "href=\"/teams/%3Ci%3E99\">&lt;i&gt;99</a></h2>",
        "<h2 class=\"h6 mb-0\" style=\"color: #0000CC;\">Blue 2: <a class=\"team-link\" "
        "href=\"/teams/5678B\">5678B</a></h2>"}) {
    EXPECT_NE(body.find(team), std::string::npos) << team;
  }
  EXPECT_EQ(body.find("<i>99"), std::string::npos) << "a team name is text, not markup";
  for (const char* asset : {"<script src=\"/static/uPlot.iife.min.js\"></script>",
                            "<script src=\"/static/timeline.js\"></script>",
                            "<link rel=\"stylesheet\" href=\"/static/uPlot.min.css\">"}) {
    EXPECT_NE(body.find(asset), std::string::npos) << asset;
  }
  EXPECT_EQ(body.find("http://"), std::string::npos) << "nothing fetched from elsewhere";
  EXPECT_EQ(body.find("https://"), std::string::npos) << "nothing fetched from elsewhere";

  // Events in time order: the lowest values at the first report, then the
  // one loss of team 2's link, at 12.3 s for 2.5 s.
  const std::string swatch = "\"><td><span class=\"swatch\" style=\"background-color: ";
  // Not in page order: the link loss stands last here but comes before the lowest battery on the
  // page. Team 2's battery reads 90, 85, 0, 0, 80, 82, and the lowest is 80% at 14.8 s because the
  // two reports without a link do not count. The loss runs from 12.3 s to 14.8 s, hence 0:02.5.
  const std::vector<std::string> rows = {
      swatch +
          "#CC0000;\"></span> Red 1 <a href=\"/teams/1234A\">1234A</a></td><td>Lowest battery "
          "77%</td><td>0:00.0</td><td></td></tr>",
      swatch +
          "#CC0000;\"></span> Red 1 <a href=\"/teams/1234A\">1234A</a></td><td>Lowest radio "
          "quality "
          "210</td><td>0:00.0</td><td></td></tr>",
      swatch +
          "#0000CC;\"></span> Blue 1 <a href=\"/teams/%3Ci%3E99\">&lt;i&gt;99</a></td><td>Lowest "
          "radio quality "
          "150</td><td>0:00.0</td><td></td></tr>",
      swatch +
          "#0000CC;\"></span> Blue 1 <a href=\"/teams/%3Ci%3E99\">&lt;i&gt;99</a></td><td>Lowest "
          "battery "
          "80%</td><td>0:14.8</td><td></td></tr>",
      swatch +
          "#0000CC;\"></span> Blue 1 <a href=\"/teams/%3Ci%3E99\">&lt;i&gt;99</a></td><td>Link "
          "lost</td><td>0:12.3</td><td>0:02.5</td></tr>",
  };
  std::vector<size_t> at;
  for (const std::string& row : rows) {
    at.push_back(body.find(row));
    EXPECT_NE(at.back(), std::string::npos) << row << "\n" << body;
  }
  // No event may appear beyond these five. Teams 1 and 3, which have no link in any report, must
  // add no row.
  EXPECT_EQ(Count(body, swatch), rows.size());
  // Each row tells the page's script its moment: the loss at 12.3 s.
  EXPECT_NE(body.find("<tr data-at-ms=\"12300\">" + swatch.substr(2) + "#0000CC;\"></span> Blue 1"),
            std::string::npos)
      << body;
  // Positions in the body stand for the order on the page: the battery row before the radio row of
  // team 0, both before the link loss, and that one before the lowest battery at 14.8 s.
  EXPECT_LT(at[0], at[1]);
  EXPECT_LT(at[1], at[2]);
  EXPECT_LT(at[2], at[4]);  // 0:12.3 before 0:14.8
  EXPECT_LT(at[4], at[3]);
}

TEST_F(MatchPagesTest, TheSeriesHoldsEachReportOnTheTimeAxis) {
  const Reply series = Fetch("GET", "/api/matches/1-1-5/series");
  ASSERT_EQ(series.status, 200);
  EXPECT_EQ(series.headers["Content-Type"], "application/json");
  const std::string& body = series.body;
  // rfind with position 0 tests whether the body starts with this text. The axis is in seconds
  // from the first report, so 12:02:15.000 becomes 135.0. The "T" row at 1 s and the other match's
  // row at 13 s are absent.
  EXPECT_EQ(body.rfind(R"({"t":[0.0,5.0,12.3,13.5,14.8,135.0],)", 0), 0u) << body;
  // The series gives the values as reported, zeros included, also where the link is down. Leaving
  // those out is the event table's doing, not the series'.
  EXPECT_NE(body.find(R"({"station":"Blue 1","name":"<i>99","colour":"#0000CC",)"
                      R"("connected":[1,1,0,0,1,1],"mode":[0,0,0,0,0,0],)"
                      R"("battery":[90,85,0,0,80,82],"quality":[150,150,150,150,150,150],)"
                      R"("rssi":[-70,-70,-70,-70,-70,-70]})"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find(R"("connected":[1,1,1,1,1,1],"mode":[3,3,3,3,3,3])"), std::string::npos);
  EXPECT_NE(body.find(R"("reports":6,"leftOut":0})"), std::string::npos);
}

TEST_F(MatchPagesTest, MalformedAndUnknownMatchesAndOtherPaths) {
  const std::string kText = "text/plain; charset=utf-8";
  const std::string kJson = "application/json";
  // A malformed name is a 400 and a well-formed but unrecorded one a 404, as text under /matches/
  // and as JSON under /api/matches/. Paths that match no route get the router's plain text even
  // under the API prefix. 9223372036854775808 is one more than the largest int64_t, so it is
  // refused before any lookup.
  const struct {
    const char* target;
    int status;
    std::string type;
    std::string body;
  } cases[] = {
      {"/matches/1-x-5", 400, kText,
       "match \"1-x-5\": instance \"x\" is not an unsigned decimal\n"},
      {"/matches/1-1", 400, kText, "match \"1-1\": not round-instance-number\n"},
      {"/matches/x.csv", 400, kText, "match \"x\": not round-instance-number\n"},
      {"/matches/1-1-9223372036854775808", 400, kText,
       "match \"1-1-9223372036854775808\": matchNum 9223372036854775808 is beyond the largest "
       "database integer 9223372036854775807\n"},
      {"/matches/1-1-9", 404, kText, "no match 1-1-9 is recorded\n"},
      {"/matches/1-1-9.csv", 404, kText, "no match 1-1-9 is recorded\n"},
      {"/api/matches/1-x-5/series", 400, kJson,
       R"({"error":"match \"1-x-5\": instance \"x\" is not an unsigned decimal"})"},
      {"/api/matches/1-1-9/series", 404, kJson, R"({"error":"no match 1-1-9 is recorded"})"},
      {"/matches/1-1-5/extra", 404, kText, "404 page not found\n"},
      {"/api/matches/1-1-5", 404, kText, "404 page not found\n"},
      {"/api/matches/", 404, kText, "404 page not found\n"},
      {"/api/matches//series", 301, "", ""},
      {"/api/matches/1-1-5/series/x", 404, kText, "404 page not found\n"},
      {"/api/matches/1-x-5/logs", 400, kJson,
       R"({"error":"match \"1-x-5\": instance \"x\" is not an unsigned decimal"})"},
      {"/api/matches/1-1-9/logs", 404, kJson, R"({"error":"no match 1-1-9 is recorded"})"},
      {"/api/matches/1-1-5/logs?level=9", 400, kJson,
       R"({"error":"bad level \"9\": want a number from 0 to 7"})"},
      {"/api/matches/1-1-5/logs?after=x", 400, kJson,
       R"x({"error":"bad after \"x\": want a row id (0 or a positive integer)"})x"},
      {"/api/matches/1-1-5/logs/x", 404, kText, "404 page not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Reply reply = Fetch("GET", c.target);
    EXPECT_EQ(reply.status, c.status);
    // The path with an empty segment is answered by a redirect, so it does not reach RouteApiPath.
    // Its type and body are not compared.
    if (c.status == 301) continue;
    EXPECT_EQ(reply.headers["Content-Type"], c.type);
    EXPECT_EQ(reply.body, c.body);
  }
  const Reply redirect = Fetch("GET", "/matches");
  EXPECT_EQ(redirect.status, 301);
  EXPECT_EQ(redirect.headers["Location"], "/matches/");
  // Percent escapes are decoded before the name is read.
  EXPECT_EQ(Fetch("GET", "/matches/1-1-%35").status, 200);
}

// Ids of the row objects of a JSON array.
std::vector<int64_t> Ids(const rapidjson::Value& rows) {
  std::vector<int64_t> ids;
  // Keeps the order of the array, so comparing the result with a list of inserted ids checks the
  // order of the rows as well as which ones are there.
  for (const rapidjson::Value& row : rows.GetArray()) ids.push_back(row["id"].GetInt64());
  return ids;
}

TEST_F(MatchPagesTest, TheMatchsLogIsTheRowsStampedFrom10sBeforeItsFirstRowTo10sAfterItsLast) {
  // 1-1-5's rows run from 12:00:00.000 to 12:02:15.000.
  const struct {
    const char* time;
    bool inside;
  } rows[] = {
      {"2024-05-06 08:00:00.000", false},  // far before
      {"2024-05-06 11:59:49.999", false},  // just before
      {"2024-05-06 11:59:50.000", true},   // the window's first moment
      {"0001-01-01 00:00:00.000", false},  // a sender that gave no time
      {"2024-05-06 12:01:00.000", true},
      {"2021-05-06 12:01:00.000", false},  // a sender whose clock is years behind
      {"2024-05-06 12:02:25.000", true},   // its last moment
      {"2024-05-06 12:02:25.001", false},  // just after
      {"2024-05-06 20:00:00.000", false},  // far after
  };
  // The rows go in out of time order, with strays between those inside the window. The expected
  // ids are in order of insertion, so the answer has to follow the ids and skip rows in the
  // middle, not stop at the first one outside.
  std::vector<int64_t> inside;
  for (const auto& row : rows) {
    const int64_t id = Log(row.time);
    if (row.inside) inside.push_back(id);
  }
  const rapidjson::Document logs = Logs();
  EXPECT_EQ(std::string(logs["since"].GetString()), "2024-05-06 11:59:50.000");
  EXPECT_EQ(std::string(logs["until"].GetString()), "2024-05-06 12:02:25.000");
  EXPECT_EQ(Ids(logs["rows"]), inside);
  EXPECT_TRUE(logs["complete"].GetBool());
  EXPECT_TRUE(logs["next"].IsNull());
  EXPECT_TRUE(logs["searchedTo"].IsNull());

  // Each row as /api/logs gives it.
  logs::LogRow stored = logs::testkit::SampleRow(1);
  // Index 1 is the row of 12:01:00.000: the rows marked inside are, in order, the window's first
  // moment, this one, and its last moment.
  stored.id = inside[1];
  stored.timestamp = "2024-05-06 12:01:00.000";
  stored.message = "row";
  // RowsJson gives an array; cutting the first and last characters takes off its brackets and
  // leaves the bare object to look for within the larger answer.
  const std::string row_json = logs::RowsJson({&stored, 1});
  EXPECT_NE(
      Fetch("GET", "/api/matches/1-1-5/logs").body.find(row_json.substr(1, row_json.size() - 2)),
      std::string::npos);

  // 2-1-3's window, 12:00:03 to 12:00:23, holds none of them.
  EXPECT_NE(Fetch("GET", "/api/matches/2-1-3/logs").body.find("\"rows\":[]"), std::string::npos);
}

TEST_F(MatchPagesTest, MoreThan500RowsComeInPagesThroughNextAndLevelPicksTheWorstRows) {
  // This row and the one logged after the commit lie outside the window on either side. They show
  // that paging neither starts before the match nor runs on past it.
  Log("2024-05-06 11:00:00.000");
  std::vector<int64_t> all;
  std::vector<int64_t> errors;
  // 1,234 rows 100 ms apart from the match's first row on, in one
  // transaction.
  db::Connection connection = std::move(log_table_.writer().Acquire()).value();
  ASSERT_TRUE(connection.Exec("BEGIN").ok());
  for (int n = 0; n < 1234; ++n) {
    // Level 2 falls on n = 0, 100, ..., 1200, which makes 13 rows; the rest are level 6.
    logs::LogRow row = logs::testkit::SampleRow(n, n % 100 == 0 ? 2 : 6);
    char time[32];
    // Tenths of a second as a clock time: n = 1233 gives minute 2, second 3 and tenth 3, so
    // 12:02:03.300. That is still before the window's end at 12:02:25, so all 1234 rows belong to
    // the answer.
    std::snprintf(time, sizeof time, "2024-05-06 12:%02d:%02d.%d00", n / 600, n / 10 % 60, n % 10);
    row.timestamp = time;
    db::Statement insert = std::move(connection.Prepare(kestrand::InsertLogRowSql())).value();
    ASSERT_TRUE(kestrand::BindLogRow(insert, row).ok());
    ASSERT_TRUE(insert.Run().ok());
    all.push_back(connection.LastInsertRowid());
    if (row.level <= 3) errors.push_back(all.back());
  }
  ASSERT_TRUE(connection.Exec("COMMIT").ok());
  Log("2024-05-06 13:00:00.000");

  std::vector<int64_t> seen;
  std::string after;
  int pages = 0;
  // Follows the cursor the way a client would. The 1234 rows come as 500, 500 and 234, which are
  // three pages, and the last is known by "complete" and not by its size.
  for (;;) {
    const rapidjson::Document page = Logs(after.empty() ? "" : "?after=" + after);
    ++pages;
    const std::vector<int64_t> ids = Ids(page["rows"]);
    seen.insert(seen.end(), ids.begin(), ids.end());
    if (page["complete"].GetBool()) {
      EXPECT_TRUE(page["next"].IsNull());
      break;
    }
    ASSERT_EQ(ids.size(), 500u);
    EXPECT_EQ(page["next"].GetInt64(), ids.back());
    after = std::to_string(page["next"].GetInt64());
    // Ends the test if the cursor stops moving forward, which would otherwise loop for ever.
    ASSERT_LT(pages, 10);
  }
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(seen, all);
  // The level parameter means this level or worse, and smaller numbers are worse: asking for 3
  // returns the rows of level 2.
  EXPECT_EQ(Ids(Logs("?level=3")["rows"]), errors);
}

TEST_F(MatchPagesTest, TheTimelineShowsItsLogRowsWithErrorsHighlightedAndLinksToTheViewer) {
  Log("2024-05-06 11:00:00.000", 3, "long before");
  const int64_t error = Log("2024-05-06 12:01:12.500", 3, "field <b>radio</b> lost");
  const int64_t info = Log("2024-05-06 12:01:20.000", 6, "match running");
  Log("2024-05-06 14:00:00.000", 3, "long after");
  const Reply page = Fetch("GET", "/matches/1-1-5");
  ASSERT_EQ(page.status, 200);
  const std::string& body = page.body;
  EXPECT_NE(body.find("<h2 class=\"h5 mt-3\" id=\"match-logs-title\">Application log during this "
                      "match</h2>"),
            std::string::npos);
  // The row of level 3 carries the highlight class. For the row of level 6 the tag is expected to
  // close right after its id, which shows that it has none.
  EXPECT_NE(body.find("<tr data-id=\"" + std::to_string(error) +
                      "\" class=\"log-alert\"><td class=\"log-time\">2024-05-06 12:01:12.500</td>"
                      "<td>err</td>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("field &lt;b&gt;radio&lt;/b&gt; lost"), std::string::npos);
  EXPECT_NE(body.find("<tr data-id=\"" + std::to_string(info) + "\"><td class=\"log-time\">"),
            std::string::npos);
  EXPECT_EQ(body.find("long before"), std::string::npos);
  EXPECT_EQ(body.find("long after"), std::string::npos);
  // The viewer's link is bounded by an id as well as by the window. Four rows were logged in this
  // test, and 4 is one past the last row shown, so "before=4" opens the viewer at the rows on this
  // page. The ampersands are HTML-escaped because the link stands in an attribute.
  EXPECT_NE(body.find("href=\"/logs/?since=2024-05-06%2011:59:50.000&amp;until=2024-05-06%2012:02:"
                      "25.000&amp;before=4\""),
            std::string::npos)
      << body;
  // The chart's marks ask for level=3, the level from which rows are highlighted in the table, so
  // marks and highlights agree. data-start carries the first row's full stored time with its
  // milliseconds.
  EXPECT_NE(body.find("data-log-marks=\"/api/matches/1-1-5/logs?level=3\" "
                      "data-start=\"2024-05-06 12:00:00.000\""),
            std::string::npos);
  EXPECT_NE(body.find("<link rel=\"stylesheet\" href=\"/static/logs.css\">"), std::string::npos);
  // The log was read to the end of the window, so the note about an incomplete search must be
  // missing.
  EXPECT_EQ(body.find("match-logs-not-all"), std::string::npos);

  // Without rows in its window the section says so.
  EXPECT_NE(Fetch("GET", "/matches/2-1-3").body.find("No application log rows in this window."),
            std::string::npos);
}

// A log too slow for the budget: every read stops after its binary search
// and one row.
class SlowLogTest : public MatchPagesTest {
 protected:
  // Changes the limits before SetUp builds the reader from them. With no time budget and windows
  // of one row, a read stops after its first step, which makes the outcome independent of how fast
  // the machine is.
  SlowLogTest() {
    log_limits_.budget = std::chrono::nanoseconds(0);
    log_limits_.first_window = 1;
    log_limits_.min_window = 1;
    log_limits_.max_window = 1;
  }
};

TEST_F(SlowLogTest, APageOutOfTimeSaysNotAllSearchedAndLinksToTheRest) {
  const int64_t first = Log("2024-05-06 12:00:01.000", 3, "first");
  // A second row inside the window is what makes the search incomplete: the first is read, this
  // one is left for the link.
  Log("2024-05-06 12:00:02.000", 3, "second");
  const Reply page = Fetch("GET", "/matches/1-1-5");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(
      page.body.find("<p class=\"logs-note\" id=\"match-logs-not-all\">Not all searched: the "
                     "log was read up to 2024-05-06 12:00:01.000 within its time budget. <a "
                     "href=\"/logs/?since=2024-05-06%2011:59:50.000&amp;until=2024-05-06%2012:"
                     "02:25.000&amp;after=" +
                     std::to_string(first) + "\">Search the rest</a></p>"),
      std::string::npos)
      << page.body;
  // An unfinished search must not claim that there are no rows.
  EXPECT_EQ(page.body.find("No application log rows"), std::string::npos);

  const rapidjson::Document logs = Logs();
  EXPECT_FALSE(logs["complete"].GetBool());
  // The cursor is the id of the last row that was searched, the same one "searchedTo" names, so
  // going on with "after" neither repeats nor skips a row.
  EXPECT_EQ(logs["next"].GetInt64(), first);
  EXPECT_EQ(logs["searchedTo"]["id"].GetInt64(), first);
}

// A source that fails the way the database can.
class FailingRows : public k4fieldlog::MatchRowSource {
 public:
  // Fails before handing over any rows, so a handler can still choose its status: nothing of the
  // reply has been sent yet.
  kestrand::Status ReadExportRows(const k4fieldlog::MatchKey&,
                                  const k4fieldlog::ExportChunk&) override {
    return kestrand::Status::Error("disk I/O error", kestrand::ErrorKind::kQuery);
  }
  kestrand::Status ReadDumpRows(const k4fieldlog::DumpChunk&) override { return {}; }
};

// Calls the handlers directly, without a server, since the fixture's database does not fail on
// demand. The catalog knows the match, so the failure can come from nothing but reading its rows.
TEST(MatchHandlers, AReadingFailureAnswers500WithWhatFailed) {
  FakeCatalog catalog;
  catalog.matches = std::vector<MatchSummary>{{{1, 1, 5}, {}, "", "", 1, 1, 1}};
  FailingRows rows;
  logs::testkit::LogTable log_table;
  logs::LogReader log_reader(log_table.reader());
  const MatchReaders readers{catalog, rows, log_reader};
  // An empty template set is enough, because the timeline has to give up before it renders
  // anything.
  const web::TemplateSet templates = web::TemplateSet::Parse({}).value();

  k4fieldlog::testkit::RecordingResponse page;
  ServeTimeline(page, templates, readers, "1-1-5");
  EXPECT_EQ(page.status, 500);
  EXPECT_EQ(page.body, "reading match 1-1-5: disk I/O error\n");

  k4fieldlog::testkit::RecordingResponse json;
  ServeSeriesJson(json, readers, "1-1-5");
  EXPECT_EQ(json.status, 500);
  EXPECT_EQ(json.Header("Content-Type"), "application/json");
  EXPECT_EQ(json.body, R"({"error":"reading match 1-1-5: disk I/O error"})");

  // The CSV words its failure differently from the timeline and the series: "Query error:" and no
  // match name.
  k4fieldlog::testkit::RecordingResponse csv;
  ServeMatchCsv(csv, readers, "1-1-5");
  EXPECT_EQ(csv.status, 500);
  EXPECT_EQ(csv.body, "Query error: disk I/O error\n");
}

}  // namespace
}  // namespace matches

namespace matches {
namespace {

// The list of 250 matches, newest first, on fields 1-(num % 3), rounds num % 2.
std::vector<MatchSummary> ManyMatches() {
  std::vector<MatchSummary> list;
  // Counts down so that the list is newest first. The last value of each summary is its number
  // again, and it is what the older link carries, so cursors in the test below can be read as
  // match numbers.
  for (int64_t num = 250; num >= 1; --num) {
    list.push_back(MatchSummary{{num % 2, 1, num},
                                {k4fieldlog::MakeFieldKey(1, static_cast<uint8_t>(num % 3))},
                                "2024-05-06 12:00:00.000",
                                "2024-05-06 12:02:00.000",
                                1,
                                1,
                                num});
  }
  return list;
}

TEST_F(MatchPagesTest, TheListComesInPagesWithAnOlderLinkAndFilters) {
  catalog_->matches = ManyMatches();
  const Reply first = Fetch("GET", "/matches/");
  EXPECT_EQ(first.status, 200);
  // The page holds matches 250 down to 151 at the default limit of 100, so the older link asks for
  // those before 151.
  EXPECT_EQ(Count(first.body, "<tr>") - 1, 100u);  // the header row and 100 matches
  EXPECT_NE(first.body.find("href=\"/matches/0-1-250\""), std::string::npos);
  EXPECT_EQ(Count(first.body, "<form"), 1u);
  EXPECT_NE(first.body.find(R"(href="/matches/?before=151" rel="next">Older</a>)"),
            std::string::npos)
      << first.body;

  // Following next through the JSON shows each match once.
  std::vector<int64_t> seen;
  std::string target = "/api/matches?limit=40&field=1-2&round=0";
  // The bound keeps a cursor that does not advance from looping for ever. Repeated or missing
  // matches then show in the comparison with the expected list.
  for (int pages = 0; pages < 10; ++pages) {
    const Reply page = Fetch("GET", target);
    ASSERT_EQ(page.status, 200) << page.body;
    for (size_t at = page.body.find("\"num\":"); at != std::string::npos;
         at = page.body.find("\"num\":", at + 1)) {
      // The key with its quotes and colon is 6 characters long, and stoll stops at the first
      // character that is not a digit.
      seen.push_back(std::stoll(page.body.substr(at + 6)));
    }
    const size_t next = page.body.find("\"next\":\"");
    if (next == std::string::npos) {
      EXPECT_NE(page.body.find("\"next\":null"), std::string::npos);
      break;
    }
    // Skips the 8 characters up to and including the opening quote of the cursor and takes the
    // text up to the closing one. The filters are repeated by hand, because the JSON gives the
    // cursor alone.
    target = "/api/matches?limit=40&field=1-2&round=0&before=" +
             page.body.substr(next + 8, page.body.find('"', next + 8) - next - 8);
  }
  std::vector<int64_t> expected;
  for (int64_t num = 250; num >= 1; --num) {
    // Field 1-2 and round 0 leave the even numbers with remainder 2 by 3: 248, 242, ..., 2. These
    // are 42 matches, two more than the limit of 40, so the loop has to follow one cursor.
    if (num % 3 == 2 && num % 2 == 0) expected.push_back(num);
  }
  EXPECT_EQ(seen, expected);

  // The tenth match under these filters is 248 - 9 * 6 = 194, which is the cursor in the older
  // link. The link also has to repeat the filters, and the limit because it is not the default.
  const Reply filtered = Fetch("GET", "/matches/?field=1-2&round=0&limit=10");
  EXPECT_NE(filtered.body.find(R"(value="1-2")"), std::string::npos);
  EXPECT_NE(
      filtered.body.find(R"(href="/matches/?before=194&amp;limit=10&amp;field=1-2&amp;round=0")"),
      std::string::npos)
      << filtered.body;
  EXPECT_NE(Fetch("GET", "/matches/?field=9-9").body.find("No match fits these filters."),
            std::string::npos);
  // The filter form sends empty values for empty boxes: no filter.
  EXPECT_EQ(Count(Fetch("GET", "/matches/?field=&round=").body, "<tr>") - 1, 100u);
}

TEST_F(MatchPagesTest, ABadParameterAnswers400InThePathsOwnForm) {
  const struct {
    const char* query;
    const char* error;
  } cases[] = {
      {"limit=0", "limit must be a whole number from 1 to 1000, not \"0\""},
      {"limit=1001", "limit must be a whole number from 1 to 1000, not \"1001\""},
      {"limit=-5", "limit must be a whole number from 1 to 1000, not \"-5\""},
      {"before=abc", "before must be the next cursor of an earlier page, not \"abc\""},
      {"before=99999999999999999999",
       "before must be the next cursor of an earlier page, not \"99999999999999999999\""},
      {"field=1",
       "field must be a field set and field as S-F, each from 0 to 255 (like 1-2), "
       "not \"1\""},
      {"field=1-256",
       "field must be a field set and field as S-F, each from 0 to 255 (like 1-2), "
       "not \"1-256\""},
      {"round=256", "round must be a whole number from 0 to 255, not \"256\""},
      {"round=x", "round must be a whole number from 0 to 255, not \"x\""},
  };
  // The page and the JSON path share one parser, so each bad query must give the same message
  // twice, once as a line of text and once inside a JSON error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const Reply page = Fetch("GET", std::string("/matches/?") + c.query);
    EXPECT_EQ(page.status, 400);
    EXPECT_EQ(page.body, std::string(c.error) + "\n");
    const Reply json = Fetch("GET", std::string("/api/matches?") + c.query);
    EXPECT_EQ(json.status, 400);
    EXPECT_EQ(json.headers["Content-Type"], "application/json");
    EXPECT_EQ(json.body, http::ErrorJson(c.error));
  }
  // The largest accepted values together: one more in the limit, the round or the field is refused
  // above. A query that finds no match is still a 200.
  EXPECT_EQ(Fetch("GET", "/api/matches?limit=1000&round=255&field=255-255&before=1").status, 200);
}

TEST_F(MatchPagesTest, AFailedBuildAnswers503WithWhenToAskAgain) {
  // No list together with an error text is the failed state; the same without the text means the
  // log is still being read.
  catalog_->matches.reset();
  catalog_->directory.error = "disk I/O error";
  catalog_->directory.retry_after = std::chrono::seconds(16);
  const Reply json = Fetch("GET", "/api/matches");
  EXPECT_EQ(json.status, 503);
  // The delay is given twice, in the header for HTTP clients and in the body for scripts, and both
  // come from the directory's retry_after.
  EXPECT_EQ(json.headers["Retry-After"], "16");
  EXPECT_EQ(json.body,
            R"({"error":"the match list is not ready: reading the field log failed (disk I/O )"
            R"(error); it is read again in 16 s","retryAfter":16})");
  const Reply page = Fetch("GET", "/matches/");
  // The page answers 200 where the JSON answers 503: a person reads the explanation on the page,
  // while a program goes by the status.
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("reading the field log failed (disk I/O error). It is read again in "
                           "16 s"),
            std::string::npos)
      << page.body;

  // While it only reads, the list asks to come back in a second.
  catalog_->directory.error.clear();
  catalog_->directory.retry_after = std::chrono::seconds(1);
  EXPECT_EQ(Fetch("GET", "/api/matches").headers["Retry-After"], "1");
}

TEST_F(MatchPagesTest, AFullDirectorySaysSoInTheListAndTheJson) {
  // A full directory still counts as ready here. The list is served as usual with the notice
  // beside it, and `dropped` tells how many match identities it leaves out.
  catalog_->directory.full = true;
  catalog_->directory.dropped = 4321;
  EXPECT_NE(Fetch("GET", "/matches/").body.find("The match list is full: 4321 match identities"),
            std::string::npos);
  EXPECT_NE(Fetch("GET", "/api/matches").body.find(R"("directory":{"full":true,"dropped":4321})"),
            std::string::npos);
}

}  // namespace
}  // namespace matches
