// The route table walked over the real features: every page "/" links
// answers 200 through a router built from the table, each is counted in its
// row's group, and every group is a series of /metrics. Every reply of ours
// carries the security headers; the field log's keep theirs byte for byte.
#include "kestrand/routes/route_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kestrand/fieldindex/field_indexes.h"
#include "kestrand/http/server.h"
#include "kestrand/http/static_files.h"
#include "kestrand/incidents/incidents_api.h"
#include "kestrand/incidents/incidents_page.h"
#include "kestrand/k4fieldlog/field_log_server.h"
#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/k4fieldlog/testing/recording_response.h"
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"
#include "kestrand/live/live_api.h"
#include "kestrand/live_wall/live_wall_page.h"
#include "kestrand/logs/log_viewer.h"
#include "kestrand/logs/testing/log_table.h"
#include "kestrand/matches/match_pages.h"
#include "kestrand/metrics/registry.h"
#include "kestrand/server_metrics.h"
#include "kestrand/teams/team_pages.h"
#include "kestrand/web/security_headers.h"
#include "static/static_content.h"
#include "testing/http_client.h"
#include "testing/udp_sender.h"
#include "testing/wait.h"

namespace routes {
namespace {

// Rebuilds the expected list from the table by title alone. With field logging on the filter drops
// no linked row, so both content and order must agree.
TEST(HomeLinks, FieldLogPagesOnlyWithFieldLogging) {
  std::vector<home::HomeLink> linked;
  for (const RouteRow& row : RouteTable()) {
    if (!row.link.title.empty()) linked.push_back({row.pattern, row.link.title, row.link.about});
  }
  EXPECT_EQ(HomeLinks(true), linked);
  // The log viewer reads the application log, which is always kept.
  std::vector<std::string_view> without;
  for (const home::HomeLink& link : HomeLinks(false)) without.push_back(link.path);
  // Written out and not derived from the table, so a changed needs_field_log on a linked row shows
  // up here.
  EXPECT_EQ(without, (std::vector<std::string_view>{"/logs/", "/metrics"}));
}

// Both lists are spelled out, so a new linked row, a moved row or a new bar name needs an edit
// here as well.
TEST(NavLinks, HomeThenWhatHomeLinksByTheirBarNames) {
  const std::vector<web::NavLink> all = {{"/", "Home"},          {"/live/", "Live"},
                                         {"/fields/", "Fields"}, {"/matches/", "Matches"},
                                         {"/teams/", "Teams"},   {"/incidents/", "Incidents"},
                                         {"/logs/", "Logs"},     {"/metrics", "Metrics"}};
  EXPECT_EQ(NavLinks(true), all);
  // Five of the eight entries above need field logging (live, fields, matches, teams, incidents),
  // which leaves three.
  const std::vector<web::NavLink> without = {
      {"/", "Home"}, {"/logs/", "Logs"}, {"/metrics", "Metrics"}};
  EXPECT_EQ(NavLinks(false), without);
}

// Checks one direction, from group to row. A row whose group is not listed is caught by Mount
// instead, which returns the router's error.
TEST(RouteTable, EveryGroupHasARoute) {
  for (const std::string& group : RouteGroups()) {
    bool found = false;
    for (const RouteRow& row : RouteTable()) found = found || row.group == group;
    EXPECT_TRUE(found) << group;
  }
}

// With field logging off the team and incident paths say so, under /api/
// as JSON.
TEST(RouteTable, TheTeamAndIncidentPathsAnswer503WithFieldLoggingOff) {
  http::Router router(RouteGroups());
  // The empty Features leaves team_pages null, so the rows take their "off" functions. Mount must
  // still succeed, as a missing object is no error for these rows.
  ASSERT_TRUE(Mount(router, Feature::kTeams, {}).ok());
  ASSERT_TRUE(Mount(router, Feature::kIncidentsApi, {}).ok());
  // The bool says whether the reply must be JSON. "/teams/1A" and "/api/teams/1A" go through rows
  // that strip their prefix, so the "off" answer is tested below the prefix too.
  for (const auto& [path, json] :
       std::vector<std::pair<std::string, bool>>{{"/teams/", false},
                                                 {"/teams/1A", false},
                                                 {"/api/teams", true},
                                                 {"/api/teams/1A", true},
                                                 {"/api/incidents", true}}) {
    SCOPED_TRACE(path);
    k4fieldlog::testkit::RecordingResponse response;
    http::Request request;
    request.method = "GET";
    request.path = path;
    // Calls the router directly with a recording response, so this needs no server and no
    // databases.
    router.Serve(response, request);
    EXPECT_EQ(response.status, 503);
    // Compares two booleans, so it fails both for an API path that does not answer JSON and for a
    // page path that does.
    EXPECT_EQ(response.Header("Content-Type").starts_with("application/json"), json);
  }
}

// With field logging off the incidents page says so.
TEST(RouteTable, TheIncidentsPageAnswers503WithFieldLoggingOff) {
  http::Router router(RouteGroups());
  ASSERT_TRUE(Mount(router, Feature::kIncidentsPage, {}).ok());
  k4fieldlog::testkit::RecordingResponse response;
  http::Request request;
  request.method = "GET";
  request.path = "/incidents/";
  router.Serve(response, request);
  EXPECT_EQ(response.status, 503);
  // The status alone would not tell this from other 503 replies, such as that of a list whose
  // index is not built yet, so the text is checked too.
  EXPECT_NE(response.body.find("field logging is off"), std::string::npos) << response.body;
}

TEST(RouteTable, AFeatureNotRunningIsNamed) {
  http::Router router(RouteGroups());
  // The log viewer's rows use Calling, so a null log_viewer gives an empty handler. Four rows
  // belong to this feature; the page comes first in the table, so the error names "/logs/" and the
  // others are not tried.
  const kestrand::Status mounted = Mount(router, Feature::kLogViewer, {});
  EXPECT_EQ(mounted.error(), "route /logs/: its feature is not running");
}

// Every feature over temporary databases, mounted as start-up mounts them.
class RouteTableTest : public ::testing::Test {
 protected:
  // The order follows what each object is built from: the indexes give the field log its listeners
  // and stretches, and the field log gives the match pages its rows and the live API and the home
  // page its status. A failed ASSERT leaves SetUp early; the test body is then skipped but
  // TearDown still runs.
  void SetUp() override {
    // The receiver's console output goes to a temporary file, which is removed when it is closed,
    // and not into the test's own output.
    console_ = std::tmpfile();
    k4fieldlog::ReceiverOptions receiver;
    receiver.console = console_;
    indexes_.Build(field_db_.database());
    receiver.listeners = indexes_.listeners();
    auto field_log =
        k4fieldlog::FieldLogServer::New(field_db_.database(), receiver, indexes_.stretches());
    ASSERT_TRUE(field_log.ok()) << field_log.error();
    field_log_ = std::move(field_log).value();
    // The match list answers 503 until the directory is read, the team
    // list until the index is.
    indexes_.directory().WaitBuilt();
    indexes_.teams().WaitBuilt();
    indexes_.incidents().WaitBuilt();
    // The pages are built with the full bar, the same NavLinks(true) that the bar test later
    // compares them with.
    auto incidents_page = incidents::IncidentsPage::New(indexes_.incidents(), NavLinks(true));
    ASSERT_TRUE(incidents_page.ok()) << incidents_page.error();
    incidents_page_ = std::move(incidents_page).value();
    incidents_api_ = std::make_unique<incidents::IncidentsApi>(indexes_.incidents());
    auto team_pages = teams::TeamPages::New(indexes_.teams(), NavLinks(true));
    ASSERT_TRUE(team_pages.ok()) << team_pages.error();
    team_pages_ = std::move(team_pages).value();
    auto match_pages =
        matches::MatchPages::New(std::make_unique<matches::DirectoryCatalog>(indexes_.directory()),
                                 field_log_->rows(), log_reader_, NavLinks(true));
    ASSERT_TRUE(match_pages.ok()) << match_pages.error();
    match_pages_ = std::move(match_pages).value();
    live_api_ = std::make_unique<live::LiveApi>(field_log_->log().status());
    auto live_wall = live_wall::LiveWallPage::New(k4fieldlog::kFieldsPrefix, NavLinks(true));
    ASSERT_TRUE(live_wall.ok()) << live_wall.error();
    live_wall_ = std::move(live_wall).value();
    auto log_viewer = logs::LogViewer::New(log_reader_, NavLinks(true));
    ASSERT_TRUE(log_viewer.ok()) << log_viewer.error();
    log_viewer_ = std::move(log_viewer).value();
    // Takes the addresses of the field log's status and of the directory, so field_log_ and
    // indexes_ have to outlive the home page.
    auto home_page = home::HomePage::New(
        HomeLinks(true), NavLinks(true),
        {.status = &field_log_->log().status(), .directory = &indexes_.directory()});
    ASSERT_TRUE(home_page.ok()) << home_page.error();
    home_page_ = std::move(home_page).value();

    // Every pointer is set, so the rows that could answer "off" take their real methods. The
    // struct is local to SetUp; what the handlers use later are the members it points to.
    const Features features = {.registry = &registry_,
                               .log_viewer = log_viewer_.get(),
                               .field_log = field_log_.get(),
                               .match_pages = match_pages_.get(),
                               .live_api = live_api_.get(),
                               .live_wall = live_wall_.get(),
                               .home_page = home_page_.get(),
                               .team_pages = team_pages_.get(),
                               .incidents_page = incidents_page_.get(),
                               .incidents_api = incidents_api_.get()};
    // The features are listed by hand. One left out would not be mounted, and its paths would fall
    // through to "/" and its plain 404.
    for (Feature feature :
         {Feature::kWebInterface, Feature::kLogViewer, Feature::kFieldLog, Feature::kMatchPages,
          Feature::kLiveApi, Feature::kLiveWall, Feature::kHome, Feature::kTeams,
          Feature::kIncidentsPage, Feature::kIncidentsApi}) {
      const kestrand::Status mounted = Mount(router_, feature, features);
      ASSERT_TRUE(mounted.ok()) << mounted.error();
    }
    // Puts the router's request counts into the registry that the metrics page prints, which is
    // where Answered reads them back.
    kestrand::AddHttpMetrics(registry_, router_);
    server_ = http::ServeRouter(router_);
    // Port 0 lets the system choose a free port, so test runs side by side do not collide; port()
    // tells which one it was.
    const kestrand::Status listening = server_->Listen("127.0.0.1:0");
    ASSERT_TRUE(listening.ok()) << listening.error();
    server_->Start();
  }
  void TearDown() override {
    // The server is null when SetUp failed before making it. It is stopped here, before the
    // members its handlers point to are destroyed.
    if (server_) server_->Stop();
    std::fclose(console_);
  }
  testlib::Reply Get(const std::string& target) {
    return testlib::Fetch(server_->port(), "GET", target);
  }
  // The scrape's count of 2xx replies in `group`, or -1 when it has none.
  double Answered(const std::string& group) {
    // The space at the end closes the series name, so the number starts right after the match: a
    // line ending in status_class="2xx"} 3 gives 3.
    const std::string series =
        "kestrand_http_requests_total{route_group=\"" + group + "\",status_class=\"2xx\"} ";
    // The scrape is itself a request in the "metrics" group, so asking for that group's count
    // raises what a later scrape shows.
    const std::string scrape = Get(std::string(kestrand::kMetricsPath)).body;
    const size_t at = scrape.find(series);
    return at == std::string::npos ? -1 : std::stod(scrape.substr(at + series.size()));
  }

  // Members are destroyed from the last to the first: the server and the router go before the
  // pages, the pages before the field log, and the indexes and databases after them. Keep an
  // object above those that point to it.
  std::FILE* console_ = nullptr;
  k4fieldlog::testkit::SqliteK4comm field_db_;
  logs::testkit::LogTable log_table_;
  logs::LogReader log_reader_{log_table_.reader()};
  metrics::Registry registry_;
  fieldindex::FieldIndexes indexes_;
  std::unique_ptr<k4fieldlog::FieldLogServer> field_log_;
  std::unique_ptr<matches::MatchPages> match_pages_;
  std::unique_ptr<teams::TeamPages> team_pages_;
  std::unique_ptr<incidents::IncidentsPage> incidents_page_;
  std::unique_ptr<incidents::IncidentsApi> incidents_api_;
  std::unique_ptr<live::LiveApi> live_api_;
  std::unique_ptr<live_wall::LiveWallPage> live_wall_;
  std::unique_ptr<logs::LogViewer> log_viewer_;
  std::unique_ptr<home::HomePage> home_page_;
  http::Router router_{RouteGroups()};
  std::unique_ptr<http::Server> server_;
};

TEST_F(RouteTableTest, EveryLinkedRouteAnswersAndIsCountedInItsGroup) {
  for (const RouteRow& row : RouteTable()) {
    // The home page has no link but is a page all the same, so it is let through by its path.
    if (row.link.title.empty() && row.pattern != home::kHomePath) continue;
    const testlib::Reply reply = Get(std::string(row.pattern));
    EXPECT_EQ(reply.status, 200) << row.pattern << ": " << reply.body;
    // The count follows the reply: wait for it rather than race it.
    const std::string group(row.group);
    // Asks for at least one and not an exact count, because polling the "metrics" group adds to
    // it. While the series is missing Answered gives -1, which just keeps the wait going.
    EXPECT_TRUE(testlib::WaitUntil([&] { return Answered(group) >= 1; })) << row.pattern;
  }
}

// Our pages open with the one bar, their own link marked; the field log's
// pages keep their own text.
TEST_F(RouteTableTest, EveryPageOfOursOpensWithTheBarMarkingItself) {
  // Starts at the body tag, so a page passes only when the bar is the first thing in its body.
  constexpr std::string_view kBar = "<body>\n<nav class=\"site-nav\" aria-label=\"Pages\">";
  // The home page and the linked pages, apart from "/fields/", which is checked at the end, and
  // "/metrics", which is plain metrics text.
  for (std::string_view path : {"/", "/live/", "/matches/", "/teams/", "/incidents/", "/logs/"}) {
    SCOPED_TRACE(path);
    const testlib::Reply page = Get(std::string(path));
    ASSERT_EQ(page.status, 200) << page.body;
    const size_t bar = page.body.find(kBar);
    ASSERT_NE(bar, std::string::npos) << page.body;
    // The search starts behind the bar's opening tag, because that tag contains "site-nav" itself
    // and would be found again.
    EXPECT_EQ(page.body.find("site-nav", bar + kBar.size()), std::string::npos) << "a second bar";
    for (const web::NavLink& link : NavLinks(true)) {
      const std::string anchor = "<a href=\"" + std::string(link.path) + "\"";
      // On "/teams/" the Teams link must read <a href="/teams/" aria-current="page">Teams</a> and
      // the Logs link <a href="/logs/">Logs</a>. The closing ">" is part of the text, so a mark on
      // the wrong link fails too.
      const std::string marked = link.path == path ? " aria-current=\"page\">" : ">";
      EXPECT_NE(page.body.find(anchor + marked + std::string(link.title) + "</a>", bar),
                std::string::npos)
          << link.path;
    }
  }
  EXPECT_EQ(Get("/fields/").body.find("site-nav"), std::string::npos);
}

TEST_F(RouteTableTest, TheIconBrowsersAskForIsServed) {
  const testlib::Reply icon = Get(std::string(http::kFaviconPath));
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(icon.headers["Content-Type"], "image/svg+xml");
  EXPECT_EQ(icon.headers["Cache-Control"], "max-age=86400");
  // Browsers ask for "/favicon.ico", but the file behind it is an SVG, hence the content type
  // above. The body must equal the embedded file.
  const static_content::File* svg = static_content::Find("static/favicon.svg");
  ASSERT_NE(svg, nullptr);
  EXPECT_EQ(icon.body, svg->data);
  // Equality alone would also hold for two empty bodies; this makes sure there is an image.
  EXPECT_NE(icon.body.find("<svg"), std::string::npos);
}

TEST_F(RouteTableTest, EveryGroupIsASeriesOfMetrics) {
  const testlib::Reply scrape = Get(std::string(kestrand::kMetricsPath));
  ASSERT_EQ(scrape.status, 200);
  std::vector<std::string> groups = RouteGroups();
  groups.emplace_back(http::kOtherGroup);
  // Compares vectors, so the order counts as well as the names.
  EXPECT_EQ(router_.request_counts().groups(), groups);
  for (const std::string& group : groups) {
    // This scrape is the only request the test has made, so the other groups' series must be there
    // before their first request.
    EXPECT_NE(scrape.body.find("route_group=\"" + group + "\""), std::string::npos) << group;
  }
}

// The status line and headers of the reply to `request` (raw bytes), up to
// the blank line, as they crossed the wire; the body is left unread, so an
// event stream's headers are read too.
std::string HeaderBlock(uint16_t port, const std::string& request) {
  testlib::Client client(port);
  client.SendRaw(request);
  boost::asio::streambuf received;
  // May read past the blank line into the body, but returns the length up to and including it, so
  // the copy below leaves those extra bytes out. It throws if the connection closes before the
  // blank line.
  const size_t length = boost::asio::read_until(client.socket(), received, "\r\n\r\n");
  return std::string(static_cast<const char*>(received.data().data()), length);
}

std::string GetRequest(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
}

// How often `line` (a whole header line, "\r\n" and all) is in `block`.
int Count(const std::string& block, const std::string& line) {
  int count = 0;
  // Each search starts one character after the last hit, so a repeated header is counted again:
  // absent gives 0, sent twice gives 2.
  for (size_t at = block.find(line); at != std::string::npos; at = block.find(line, at + 1)) {
    ++count;
  }
  return count;
}

std::string HeaderLine(std::string_view name, std::string_view value) {
  // The name, the spacing and the line end must match the wire exactly, so a longer value that
  // merely begins with the expected one is not counted.
  return std::string(name) + ": " + std::string(value) + "\r\n";
}

// Every reply of ours carries the security headers once, whatever it is:
// a page, JSON, a stream, a file, an error or a 404 of our paths.
TEST_F(RouteTableTest, EveryReplyOfOursCarriesTheSecurityHeaders) {
  // The status is given for each target to prove that the intended reply was reached:
  // "/matches/9-9-9" must be a 404 and "/matches/x" a 400, both from the match pages and not from
  // the fallback at "/".
  const struct {
    std::string_view target;
    std::string_view status;
  } cases[] = {
      {"/", "200"},
      {"/api/summary", "200"},
      {"/static/site.css", "200"},
      {"/static/nothing.css", "404"},
      {"/favicon.ico", "200"},
      {"/live/", "200"},
      {"/matches/", "200"},
      {"/matches/9-9-9", "404"},
      {"/matches/x", "400"},
      {"/api/matches", "200"},
      {"/api/matches/9-9-9/series", "404"},
      {"/teams/", "200"},
      {"/teams/nobody", "404"},
      {"/api/teams", "200"},
      {"/api/teams/nobody", "404"},
      {"/incidents/", "200"},
      {"/incidents/?kind=x", "400"},
      {"/api/incidents", "200"},
      {"/api/incidents?kind=noLink", "400"},
      {"/api/fields", "200"},
      {"/api/fields/1/9", "404"},
      {"/api/events", "200"},
      {"/logs/", "200"},
      {"/logs/?level=9", "400"},
      {"/api/logs", "200"},
      {"/logs/events", "200"},
      {"/metrics", "200"},
  };
  for (const auto& [target, status] : cases) {
    SCOPED_TRACE(target);
    const std::string block = HeaderBlock(server_->port(), GetRequest(target));
    EXPECT_TRUE(block.starts_with("HTTP/1.1 " + std::string(status) + " ")) << block;
    for (const auto& [name, value] :
         {std::pair{web::kContentSecurityPolicyHeader, web::kContentSecurityPolicy},
          std::pair{web::kContentTypeOptionsHeader, web::kContentTypeOptions},
          std::pair{web::kReferrerPolicyHeader, web::kReferrerPolicy}}) {
      // Exactly one: 0 means the reply missed the wrapper, 2 that the header was added twice.
      EXPECT_EQ(Count(block, HeaderLine(name, value)), 1) << block;
    }
  }
  // Policy text a browser enforces as the directives listed, none missing.
  for (std::string_view directive :
       {"default-src 'self'", "img-src 'self' data:", "object-src 'none'", "base-uri 'none'",
        "frame-ancestors 'none'"}) {
    EXPECT_NE(web::kContentSecurityPolicy.find(directive), std::string_view::npos) << directive;
  }
  // Without a script-src of its own, a browser applies default-src to scripts, so 'self' governs
  // them too and inline scripts stay blocked.
  EXPECT_EQ(web::kContentSecurityPolicy.find("script-src"), std::string_view::npos);
}

// The field log's own pages, their export and the plain 404 of an unknown
// path keep their headers exactly, byte for byte: no header of ours.
TEST_F(RouteTableTest, TheFieldLogsRepliesKeepTheirHeadersExactly) {
  // SetUp leaves the receiver stopped, and this test needs its UDP port to send a report to.
  ASSERT_TRUE(field_log_->StartReceiver().ok());
  k4fieldlog::testkit::DatagramParts parts;
  // These numbers come back below: set 1 and field 2 as "/fields/1/2", match 5 in the export's
  // query and in its file name, "Match1-1-5.csv". The round and instance are left at the defaults
  // of DatagramParts.
  parts.field_set_id = 1;
  parts.field_id = 2;
  parts.match_num = 5;
  testlib::UdpSender sender(field_log_->receiver().port());
  ASSERT_TRUE(sender.Send(k4fieldlog::testkit::MakeDatagram(
      parts, k4fieldlog::testkit::EncodeReport(k4field::SystemStatus{}))));
  // Stored: the export has its header line and the report's.
  const std::string export_body = "matchRound=1&matchInstance=1&matchNum=5";
  // The datagram is received and stored in the background, so the export is repeated until it has
  // two line ends. It is an ASSERT because the export's exact length below depends on that one
  // row.
  ASSERT_TRUE(testlib::WaitUntil([&] {
    const testlib::Reply csv = testlib::Fetch(server_->port(), "POST", "/fields/matchquery",
                                              export_body, "application/x-www-form-urlencoded");
    return std::count(csv.body.begin(), csv.body.end(), '\n') == 2;
  }));

  // The lengths are fixed numbers, so a change to the text of these pages fails here even when the
  // headers stay the same. The 19 of the unknown path fits the 18 characters of "404 page not
  // found" and a line end. Its nosniff header belongs to that plain reply, as the wrapper at "/"
  // adds none for other paths.
  const struct {
    std::string_view what;
    std::string request;
    std::string_view block;
  } cases[] = {
      {"the field list", GetRequest("/fields/"),
       "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 561\r\n\r\n"},
      {"a field's page", GetRequest("/fields/1/2"),
       "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 5442\r\n\r\n"},
      {"the export form", GetRequest("/fields/matchquery"),
       "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 1218\r\n\r\n"},
      {"the export",
       "POST /fields/matchquery HTTP/1.1\r\nHost: localhost\r\n"
       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(export_body.size()) + "\r\n\r\n" + export_body,
       "HTTP/1.1 200 OK\r\nContent-Type: application/csv\r\n"
       "Content-Disposition: inline; filename=\"Match1-1-5.csv\"\r\nContent-Length: 360\r\n\r\n"},
      {"the dump", GetRequest("/fields/query"),
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 14\r\n\r\n"},
      {"an unknown path", GetRequest("/nowhere"),
       "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
       "X-Content-Type-Options: nosniff\r\nContent-Length: 19\r\n\r\n"},
  };
  for (const auto& [what, request, block] : cases) {
    SCOPED_TRACE(what);
    // Compares the whole block, so an added header, a changed order or a different spelling fails,
    // not only a missing one.
    EXPECT_EQ(HeaderBlock(server_->port(), request), block);
  }
}

}  // namespace
}  // namespace routes
