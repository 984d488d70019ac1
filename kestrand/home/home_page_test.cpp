// The home page through the real HTTP server and router on loopback.
#include "kestrand/home/home_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrand/http/server.h"
#include "kestrand/routes/route_table.h"
#include "testing/http_client.h"

namespace home {
namespace {

class HomePageTest : public ::testing::Test {
 protected:
  void Start(std::span<const HomeLink> links) {
    kestrand::Result<std::unique_ptr<HomePage>> page = HomePage::New(links, routes::NavLinks(true));
    ASSERT_TRUE(page.ok()) << page.error();
    page_ = std::move(page).value();
    ASSERT_TRUE(routes::Mount(router_, routes::Feature::kHome, {.home_page = page_.get()}).ok());
    router_.Handle("/fields/", [](http::ResponseWriter& w, const http::Request&) { w.Write("f"); });
    server_ = http::ServeRouter(router_);
    ASSERT_TRUE(server_->Listen("127.0.0.1:0").ok());
    server_->Start();
  }
  void TearDown() override {
    if (server_) server_->Stop();
  }
  testlib::Reply Get(const std::string& target) {
    return testlib::Fetch(server_->port(), "GET", target);
  }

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
  const size_t live = home.body.find("href=\"/live/\"><strong>Live wall</strong>");
  const size_t fields = home.body.find("href=\"/fields/\"><strong>Fields</strong>");
  const size_t matches = home.body.find("href=\"/matches/\"><strong>Matches</strong>");
  const size_t metrics = home.body.find("href=\"/metrics\"><strong>Metrics</strong>");
  ASSERT_NE(live, std::string::npos) << home.body;
  ASSERT_NE(metrics, std::string::npos) << home.body;
  ASSERT_NE(fields, std::string::npos) << home.body;
  ASSERT_NE(matches, std::string::npos) << home.body;
  EXPECT_LT(live, fields);
  EXPECT_LT(fields, matches);
  EXPECT_LT(matches, metrics);
  // Other routes keep theirs.
  EXPECT_EQ(Get("/fields/").body, "f");
}

TEST_F(HomePageTest, EveryOtherPathIsNotFound) {
  const HomeLink escaped[] = {{"/a?b=<1>&c", "<Title>", "a & b"}};
  Start(escaped);
  EXPECT_NE(Get("/").body.find("href=\"/a?b=&lt;1&gt;&amp;c\"><strong>&lt;Title&gt;</strong>"),
            std::string::npos);
  for (const char* path : {"/nothing", "/index.html", "/matches/", "/api/x", "/a/b"}) {
    const testlib::Reply reply = Get(path);
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_EQ(reply.body, "404 page not found\n") << path;
    EXPECT_EQ(reply.headers["Content-Type"], "text/plain; charset=utf-8") << path;
  }
}

}  // namespace
}  // namespace home
