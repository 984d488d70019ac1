// End-to-end test of the per-address stream caps in the kestrand binary, at
// their default values: one client address (127.0.0.1) may hold 32 live
// streams ("/api/events") and 8 log-follow streams ("/logs/events"); the
// next of each kind answers 429 with Retry-After, while a client from
// another address (127.0.0.2: all of 127/8 is local) still gets its stream.
// Runs in a network namespace of its own (in_netns.sh), so the fixed ports
// are free.
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "kestrand/ports.h"
#include "testing/event_stream_client.h"
#include "testing/http_client.h"
#include "testing/kestrand_process.h"
#include "testing/process_environment.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"
#include "tests/kestrand/e2e_paths.h"

namespace kestrand::e2e {
namespace {

using testlib::EventStreamClient;

// The defaults the README states.
constexpr size_t kLiveStreamsPerAddress = 32;
constexpr size_t kFollowStreamsPerAddress = 8;
constexpr char kOtherClient[] = "127.0.0.2";

// The reply, or status 0 while nothing listens yet.
testlib::Reply Get(const std::string& target) {
  try {
    return testlib::Fetch(kHttpPort, "GET", target);
  } catch (const std::exception&) {
    return testlib::Reply{};
  }
}

class StreamCapsE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    process_ = std::make_unique<testlib::KestrandProcess>(
        kKestrandBinary, std::vector<std::string>{"-file", dir_.File("app.log")}, dir_.path(),
        testlib::EndToEndEnvironment(dir_.File("home")));
    // Both stream paths are mounted once these answer.
    ASSERT_TRUE(testlib::WaitUntil([] {
      return Get("/api/fields").status == 200 && Get("/api/logs").status == 200;
    })) << process_->Stderr();
  }

  // Opens `count` streams on `target` from 127.0.0.1, each answered 200.
  void OpenStreams(const std::string& target, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      streams_.push_back(std::make_unique<EventStreamClient>(kHttpPort, target));
      ASSERT_TRUE(streams_.back()->ReadHead()) << target << " #" << i;
      ASSERT_EQ(streams_.back()->status(), 200) << target << " #" << i;
    }
  }

  testlib::TempDir dir_;
  std::unique_ptr<testlib::KestrandProcess> process_;
  std::vector<std::unique_ptr<EventStreamClient>> streams_;
};

TEST_F(StreamCapsE2ETest, OneAddressHoldsItsShareAndAnotherIsStillServed) {
  const struct {
    const char* target;
    size_t per_address;
    const char* content_type;
    std::string refusal;
  } kinds[] = {
      {"/api/events", kLiveStreamsPerAddress, "application/json",
       R"({"error":"too many event streams open from 127.0.0.1 (at most 32 per address); )"
       R"(try again later"})"},
      {"/logs/events", kFollowStreamsPerAddress, "text/plain; charset=utf-8",
       "too many log streams open from 127.0.0.1 (at most 8 per address); try again later\n"},
  };
  // Each kind counts its own streams: the live ones stay open meanwhile.
  for (const auto& kind : kinds) {
    ASSERT_NO_FATAL_FAILURE(OpenStreams(kind.target, kind.per_address));
    EventStreamClient over(kHttpPort, kind.target);
    ASSERT_TRUE(over.ReadHead()) << kind.target;
    EXPECT_EQ(over.status(), 429) << kind.target;
    EXPECT_NE(over.Header("Retry-After"), "(absent)") << kind.target;
    EXPECT_EQ(over.Header("Content-Type"), kind.content_type) << kind.target;
    EXPECT_EQ(over.Body().value_or("(no body)"), kind.refusal) << kind.target;

    EventStreamClient elsewhere(kHttpPort, kind.target, 0, kOtherClient);
    ASSERT_TRUE(elsewhere.ReadHead()) << kind.target;
    EXPECT_EQ(elsewhere.status(), 200) << kind.target;
    EXPECT_EQ(elsewhere.Header("Content-Type"), "text/event-stream") << kind.target;
  }
}

}  // namespace
}  // namespace kestrand::e2e
