// The live wall page through the real HTTP server and router on loopback:
// what the server renders into it for the script, and its one path.
#include "kestrand/live_wall/live_wall_page.h"

#include <gtest/gtest.h>

#include <string>

#include "kestrand/http/server.h"
#include "kestrand/problems/field_silence.h"
#include "kestrand/routes/route_table.h"
#include "testing/http_client.h"

namespace live_wall {
namespace {

// GoogleTest builds a new fixture for every test, so no page, router or server is shared between
// them. SetUp mounts the page before the server starts, and Get then fetches from the port that
// server listens on.
class LiveWallPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kestrand::Result<std::unique_ptr<LiveWallPage>> page =
        LiveWallPage::New("/fields/", routes::NavLinks(true));
    // A failed ASSERT returns from SetUp at once, so value() below is only reached with a page.
    // GoogleTest then skips the test body but still runs TearDown.
    ASSERT_TRUE(page.ok()) << page.error();
    page_ = std::move(page).value();
    ASSERT_TRUE(
        routes::Mount(router_, routes::Feature::kLiveWall, {.live_wall = page_.get()}).ok());
    server_ = http::ServeRouter(router_);
    // Port 0 lets the system pick a free port, so test runs side by side don't collide; Get asks
    // the server which port it got.
    ASSERT_TRUE(server_->Listen("127.0.0.1:0").ok());
    server_->Start();
  }
  void TearDown() override {
    // Null when SetUp stopped before the server was made.
    if (server_) server_->Stop();
  }
  testlib::Reply Get(const std::string& target) {
    return testlib::Fetch(server_->port(), "GET", target);
  }

  // Members are destroyed in reverse order: server, router, then page. The router was handed a raw
  // pointer to the page, so the page has to be declared first to outlive it.
  std::unique_ptr<LiveWallPage> page_;
  http::Router router_{routes::RouteGroups()};
  std::unique_ptr<http::Server> server_;
};

// Each piece in order, each after the one before.
void ExpectInOrder(const std::string& text, std::initializer_list<std::string> pieces) {
  size_t at = 0;
  for (const std::string& piece : pieces) {
    const size_t found = text.find(piece, at);
    // ASSERT here leaves only this helper; the calling test goes on to its next check.
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << piece << "\n" << text;
    // Searching resumes after the whole match, so pieces can't overlap, and a text listed twice
    // has to occur twice.
    at = found + piece.size();
  }
}

TEST_F(LiveWallPageTest, CarriesTheServersNamesForTheScript) {
  const testlib::Reply live = Get("/live/");
  ASSERT_EQ(live.status, 200);
  EXPECT_EQ(live.headers["Content-Type"], "text/html; charset=utf-8");
  // The order ties each team number to the colour and station name that follow it. The silence
  // limit comes from the server's own constant, and the closing quote after it keeps a longer
  // number with the same leading digits from matching.
  ExpectInOrder(live.body, {
                               R"(href="/static/bootstrap.min.css")",
                               R"(href="/static/live.css")",
                               R"(<section id="incident-strip")",
                               R"(<ol id="strip-list")",
                               R"(id="live-banner")",
                               R"(data-events="/api/events" data-fields="/fields/")",
                               R"(data-incidents="/api/incidents" data-silent-after-ms=")" +
                                   std::to_string(problems::kFieldSilentAfterMs) + "\"",
                               R"(<li data-round="1">Qualification</li>)",
                               R"(<li data-round="2">Round of 16</li>)",
                               R"(<li data-round="3">Quarterfinals</li>)",
                               R"(<li data-round="4">Semifinals</li>)",
                               R"(<li data-round="5">Finals</li>)",
                               R"(<li data-round="8">Practice</li>)",
                               R"(<li data-kind="linkLost">LINK LOST</li>)",
                               R"(<li data-kind="lowBattery">LOW BATTERY</li>)",
                               R"(<li data-kind="poorRadio">POOR RADIO</li>)",
                               R"(<li data-kind="fieldSilent">FIELD SILENT</li>)",
                               R"(<template id="tile-template">)",
                               R"(data-team="0" style="--team-colour: #CC0000;")",
                               R"(<div class="team-station">Red 1</div>)",
                               R"(data-team="1" style="--team-colour: #CC0000;")",
                               R"(<div class="team-station">Red 2</div>)",
                               R"(data-team="2" style="--team-colour: #0000CC;")",
                               R"(<div class="team-station">Blue 1</div>)",
                               R"(data-team="3" style="--team-colour: #0000CC;")",
                               R"(<div class="team-station">Blue 2</div>)",
                               R"(</template>)",
                               R"(<script src="/static/live_layout.js"></script>)",
                               R"(<script src="/static/live.js"></script>)",
                           });
  // Venues often have no internet: the page names nothing outside the server.
  for (const char* outside : {"://", "\"//"}) {
    // The first pattern catches a full URL of whatever scheme, the second a double-quoted value
    // that starts with two slashes, which a browser resolves to another host.
    EXPECT_EQ(live.body.find(outside), std::string::npos) << outside;
  }
}

TEST_F(LiveWallPageTest, AnswersOnlyItsOwnPath) {
  // Relies on Fetch handing back the redirect itself instead of following it.
  const testlib::Reply bare = Get("/live");
  EXPECT_EQ(bare.status, 301);
  EXPECT_EQ(bare.headers["Location"], "/live/");
  // The page must not answer for paths below its own; the exact body shows the plain not-found
  // reply.
  for (const char* path : {"/live/x", "/live/index.html", "/live/1/2"}) {
    const testlib::Reply reply = Get(path);
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_EQ(reply.body, "404 page not found\n") << path;
  }
}

}  // namespace
}  // namespace live_wall
