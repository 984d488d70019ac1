// The router's part of the route table: routes counted in the groups they
// name, "/" counting only itself, and where each path of a route runs.
#include "kestrand/http/router.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace http {
namespace {

// Keeps only the status.
class StatusOnly : public ResponseWriter {
 public:
  void SetHeader(std::string_view, std::string_view) override {}
  void WriteHeader(int code) override {
    // The first status wins, as a later WriteHeader cannot change one already sent.
    if (status == 0) status = code;
  }
  void Write(std::string_view) override {
    if (status == 0) status = 200;
  }
  // Stays 0 until something is written, which tells a declined request from an answered one.
  int status = 0;
};

void Answer(ResponseWriter& response, const Request&) { response.Write("ok"); }

Request GetOf(const std::string& path) {
  Request request;
  request.method = "GET";
  request.path = path;
  return request;
}

// Places one exact path apart: "/a/query/x" does not equal "/a/query", so it stays on the I/O
// thread.
Runs QueryOnHandlerThread(std::string_view path) {
  return path == "/a/query" ? Runs::kOnHandlerThread : Runs::kOnIoThread;
}

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A catch-all, a subtree and an exact path. The handler of "/" makes its own 404, so here an
    // unknown path reaches a handler, not the router's own not-found branch.
    for (Route route : {
             Route{"/", "root", OnIoThread,
                   [](ResponseWriter&response, const Request&request) {
                     if (request.path == "/") return Answer(response, request);
                     NotFound(response, request);
                   }},
             Route{"/a/", "a", QueryOnHandlerThread, Answer},
             Route{"/b", "b", OnHandlerThread, Answer},
         }) {
      const kestrand::Status mounted = router_.Handle(route);
      // A fatal failure in SetUp keeps the test body from running against a half-filled router.
      ASSERT_TRUE(mounted.ok()) << mounted.error();
    }
  }
  // Serves `path` and returns its status.
  int Get(const std::string& path) {
    StatusOnly response;
    router_.Serve(response, GetOf(path));
    return response.status;
  }
  uint64_t Count(std::string_view group, size_t status_class) {
    const RequestCounts& counts = router_.request_counts();
    // `group` must be one the router counts, since the result of Find is dereferenced directly.
    return counts.counter(*counts.Find(group), status_class).value();
  }

  Router router_{{"root", "a", "b"}};
};

constexpr size_t k2xx = 1;
constexpr size_t k3xx = 2;
constexpr size_t k4xx = 3;

TEST_F(RouterTest, CountsEachRequestInItsRoutesGroup) {
  EXPECT_EQ(Get("/"), 200);
  EXPECT_EQ(Get("/a/x"), 200);
  EXPECT_EQ(Get("/a/"), 200);
  EXPECT_EQ(Get("/b"), 200);
  // Caught by "/" but not its own, a redirect, and one "/" answers itself.
  EXPECT_EQ(Get("/nothing"), 404);
  EXPECT_EQ(Get("/a"), 301);
  // "/b" matches exactly and no redirect drops a slash, so this path falls to "/".
  EXPECT_EQ(Get("/b/"), 404);

  EXPECT_EQ(Count("root", k2xx), 1u);
  EXPECT_EQ(Count("a", k2xx), 2u);
  EXPECT_EQ(Count("b", k2xx), 1u);
  // These are "/nothing" and "/b/", though the handler of "/" answered both.
  EXPECT_EQ(Count(kOtherGroup, k4xx), 2u);
  // The redirect from "/a" counts here, not in group "a".
  EXPECT_EQ(Count(kOtherGroup, k3xx), 1u);
  EXPECT_EQ(router_.request_counts().groups(),
            (std::vector<std::string>{"root", "a", "b", std::string(kOtherGroup)}));
}

TEST_F(RouterTest, ARouteOfAnUnknownGroupIsRefused) {
  const kestrand::Status mounted = router_.Handle(Route{"/c/", "c", OnIoThread, Answer});
  EXPECT_EQ(mounted.error(), "route /c/: unknown route group \"c\"");
  // The refused route was never mounted, so "/" catches the path and answers 404.
  EXPECT_EQ(Get("/c/"), 404);
}

TEST_F(RouterTest, ARouteMayPlaceEachPathApart) {
  const struct {
    std::string path;
    bool on_io_thread;
  } cases[] = {
      {"/a/", true}, {"/a/query", false}, {"/a/query/x", true}, {"/b", false},
      {"/", true},   {"/nothing", true},  {"/a", true},  // the redirect
  };
  for (const auto& c : cases) {
    StatusOnly response;
    // A redirect is decided before any rule is asked, and "/nothing" follows the rule of "/", so
    // both are served here.
    EXPECT_EQ(router_.ServeOnIoThread(response, GetOf(c.path)), c.on_io_thread) << c.path;
    // Left to a handler thread: nothing written yet.
    if (!c.on_io_thread) {
      EXPECT_EQ(response.status, 0) << c.path;
    }
  }
}

}  // namespace
}  // namespace http
