// The home page through the real HTTP server and router on loopback.
#include "kestrand/home/home_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrand/http/server.h"
#include "testing/http_client.h"

namespace home {
namespace {

TEST(ServedLinks, FieldLogPagesOnlyWithFieldLogging) {
  EXPECT_EQ(ServedLinks(true), std::vector<HomeLink>(kHomeLinks.begin(), kHomeLinks.end()));
  // The log viewer reads the application log, which is always kept.
  ASSERT_EQ(ServedLinks(false).size(), 1u);
  EXPECT_EQ(ServedLinks(false)[0].path, "/logs/");
}

class HomePageTest : public ::testing::Test {
 protected:
  void Start(std::span<const HomeLink> links) {
    kestrand::Result<std::unique_ptr<HomePage>> page = HomePage::New(links);
    ASSERT_TRUE(page.ok()) << page.error();
    page_ = std::move(page).value();
    page_->Mount(router_);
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
  http::Router router_;
  std::unique_ptr<http::Server> server_;
};

TEST_F(HomePageTest, LinksToEachPageInOrder) {
  Start(kHomeLinks);
  const testlib::Reply home = Get("/");
  ASSERT_EQ(home.status, 200);
  EXPECT_EQ(home.headers["Content-Type"], "text/html; charset=utf-8");
  EXPECT_NE(home.body.find("href=\"/static/bootstrap.min.css\""), std::string::npos);
  const size_t live = home.body.find("href=\"/live/\"><strong>Live wall</strong>");
  const size_t fields = home.body.find("href=\"/fields/\"><strong>Fields</strong>");
  const size_t matches = home.body.find("href=\"/matches/\"><strong>Matches</strong>");
  ASSERT_NE(live, std::string::npos) << home.body;
  ASSERT_NE(fields, std::string::npos) << home.body;
  ASSERT_NE(matches, std::string::npos) << home.body;
  EXPECT_LT(live, fields);
  EXPECT_LT(fields, matches);
  // Other routes keep theirs.
  EXPECT_EQ(Get("/fields/").body, "f");
}

TEST_F(HomePageTest, EveryOtherPathIsNotFound) {
  const HomeLink escaped[] = {{"/a?b=<1>&c", "<Title>", "a & b", false}};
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
