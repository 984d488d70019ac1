// End-to-end tests of the log viewer in the kestrand binary: GELF messages
// sent to its UDP port come out of /api/logs, /logs/ and /logs/events, and
// headless Chromium (driven by live-wall-browser/logs.js) shows a filtered
// page and follows new rows, and opens the rows of one histogram bar. The
// test runs in a network namespace of its own (in_netns.sh), so the fixed
// ports are free.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrand/ports.h"
#include "testing/event_stream_client.h"
#include "testing/http_client.h"
#include "testing/kestrand_process.h"
#include "testing/process_environment.h"
#include "testing/temp_dir.h"
#include "testing/udp_sender.h"
#include "testing/wait.h"
#include "tests/kestrand/browser.h"
#include "tests/kestrand/e2e_paths.h"
#include "tests/kestrand/line_child.h"

namespace kestrand::e2e {
namespace {

using testlib::KestrandProcess;
using testlib::ReadFile;
using testlib::WaitUntil;

std::string Gelf(const std::string& host, int level, const std::string& message,
                 const std::string& app = "scoring") {
  return R"({"version":"1.1","host":")" + host + R"(","short_message":")" + message +
         R"(","level":)" + std::to_string(level) + R"(,"_app":")" + app +
         R"(","_clientID":"c1","_file":"match.cpp","_line":42,"timestamp":1797502500.25})";
}

// 2026-12-17 10:00:00.000 in milliseconds since the epoch: the tests run
// with TZ set to UTC, so this is also the stored time's digits read as UTC.
constexpr int64_t kTenOClockMillis = 1797501600000;

// A message stamped `millis` after kTenOClockMillis. The fractions the
// tests use are exact in binary, so the stored milliseconds are too.
std::string GelfAt(int64_t millis, const std::string& message) {
  const int64_t stamp = kTenOClockMillis + millis;
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(stamp % 1000));
  return R"({"version":"1.1","host":"field-pc","short_message":")" + message +
         R"(","level":6,"_app":"scoring","timestamp":)" + std::to_string(stamp / 1000) + fraction +
         "}";
}

// The reply, or status 0 while nothing listens yet.
testlib::Reply Get(const std::string& target) {
  try {
    return testlib::Fetch(kHttpPort, "GET", target);
  } catch (const std::exception&) {
    return testlib::Reply{};
  }
}

class LogsViewerE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    const testlib::Environment env = testlib::EndToEndEnvironment(dir_.File("home"));
    process_ = std::make_unique<KestrandProcess>(
        kKestrandBinary,
        std::vector<std::string>{"-addr", ":" + std::to_string(kGelfPort), "-file",
                                 dir_.File("app.log")},
        dir_.path(), env);
    // A probe until it is stored: the receiver and the viewer are both up.
    ASSERT_TRUE(WaitUntil([this] {
      sender_.Send(Gelf("probe", 7, "probe"));
      return Get("/api/logs?host=probe").body.find("\"probe\"") != std::string::npos;
    })) << process_->Stderr();
  }
  // Sends `datagram` and waits until the viewer finds `message`.
  void SendAndWait(const std::string& datagram, const std::string& message) {
    ASSERT_TRUE(sender_.Send(datagram));
    ASSERT_TRUE(WaitUntil([&] {
      return Get("/api/logs?q=" + message).body.find("\"rows\":[{") != std::string::npos;
    })) << message;
  }

  testlib::TempDir dir_;
  std::unique_ptr<KestrandProcess> process_;
  testlib::UdpSender sender_{kGelfPort};
};

TEST_F(LogsViewerE2ETest, StoredMessagesComeOutFilteredAndFollowed) {
  SendAndWait(Gelf("field-pc", 3, "motor fault"), "motor");
  SendAndWait(Gelf("field-pc", 6, "match started"), "started");
  SendAndWait(Gelf("audio-pc", 2, "amp fault", "audio"), "amp");

  const testlib::Reply api = Get("/api/logs?q=FAULT&level=3&host=field-pc");
  EXPECT_EQ(api.status, 200);
  EXPECT_NE(api.body.find(R"("level":3,"levelName":"err","host":"field-pc","app":"scoring",)"
                          R"("client":"c1","logger":"","function":"","file":"match.cpp",)"
                          R"("line":42,"message":"motor fault"})"),
            std::string::npos)
      << api.body;
  EXPECT_EQ(api.body.find("amp fault"), std::string::npos);
  EXPECT_EQ(Get("/api/logs?level=8").status, 400);

  const testlib::Reply page = Get("/logs/?app=audio");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("amp fault"), std::string::npos);
  EXPECT_EQ(page.body.find("motor fault"), std::string::npos);
  EXPECT_NE(Get("/").body.find("href=\"/logs/\""), std::string::npos);

  // Follow from the newest row shown, as the page does: only what arrives
  // after it, filtered.
  const std::string newest = Get("/api/logs?limit=1").body;
  const size_t id_at = newest.find("{\"id\":");
  ASSERT_NE(id_at, std::string::npos) << newest;
  const std::string after = std::to_string(std::stoll(newest.substr(id_at + 6)));
  testlib::EventStreamClient from_page(kHttpPort,
                                       "/logs/events?host=field-pc&level=4&after=" + after);
  ASSERT_TRUE(from_page.ReadHead());
  EXPECT_EQ(from_page.status(), 200);
  ASSERT_TRUE(from_page.Next().has_value());  // retry
  ASSERT_TRUE(sender_.Send(Gelf("field-pc", 6, "not followed")));
  ASSERT_TRUE(sender_.Send(Gelf("audio-pc", 1, "other host")));
  ASSERT_TRUE(sender_.Send(Gelf("field-pc", 4, "followed row")));
  const std::optional<testlib::StreamEvent> event = from_page.Next();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->event, "logs");
  EXPECT_NE(event->data.find(R"("message":"followed row"})"), std::string::npos) << event->data;
  EXPECT_EQ(event->data.find("not followed"), std::string::npos) << event->data;
  EXPECT_EQ(event->data.find("other host"), std::string::npos) << event->data;
  EXPECT_TRUE(process_->Running());
}

TEST_F(LogsViewerE2ETest, ABrowserShowsTheFilteredRowsAndFollowsNewOnes) {
  SendAndWait(Gelf("field-pc", 3, "<script>alert(1)</script>"), "alert");
  SendAndWait(Gelf("other-pc", 2, "elsewhere"), "elsewhere");
  SendAndWait(Gelf("field-pc", 6, "all fine"), "fine");

  // The screenshot stays in the build folder for a person to look at; the
  // one of an earlier run is removed first.
  const std::filesystem::path shot_path = std::string(kScreenshotDir) + "/logs_viewer.png";
  std::filesystem::remove(shot_path);
  const std::string errors = dir_.File("logs-stderr.txt");
  LineChild script({"node", kLogsBrowserScript, "follow",
                    "http://127.0.0.1:" + std::to_string(kHttpPort) + "/logs/?host=field-pc",
                    "field-pc", shot_path.string()},
                   errors);
  EXPECT_EQ(script.ReadLine(kBrowserTimeout), "shown") << ReadFile(errors);
  ASSERT_TRUE(sender_.Send(Gelf("other-pc", 4, "arrived elsewhere")));
  ASSERT_TRUE(sender_.Send(Gelf("field-pc", 4, "arrived while following")));
  ASSERT_TRUE(script.WriteLine("go"));
  EXPECT_EQ(script.ReadLine(kBrowserTimeout), "followed") << ReadFile(errors);
  ASSERT_EQ(script.WaitExit(kBrowserTimeout), 0) << ReadFile(errors);

  // The highlighted err row shows in the picture.
  const Image shot = ReadPng(shot_path.string());
  ASSERT_GT(shot.height, 0) << "no screenshot at " << shot_path;
  EXPECT_GT(FindColour(shot, 0xF8, 0xD7, 0xDA).pixels, 1000u);
}

TEST_F(LogsViewerE2ETest, AHistogramBarOpensTheRowsOfItsBucket) {
  constexpr int64_t kMinute = 60000;
  // Sixteen rows of the search over an hour: one at a quarter past each of
  // twelve minutes and four within 10:30:10 to 10:30:17, so the bar that
  // holds those is the tallest for any bucket of 10 s or longer (the
  // histogram's for an hour); two rows the search leaves out sit among
  // them.
  std::vector<std::pair<int64_t, std::string>> sent;  // (millis, message)
  for (const int64_t minute : {2, 7, 12, 17, 22, 27, 33, 37, 42, 47, 52, 57}) {
    sent.emplace_back(minute * kMinute + 15250, "");
  }
  for (const int64_t millis : {10500, 12250, 14750, 17000}) {
    sent.emplace_back(30 * kMinute + millis, "");
  }
  std::sort(sent.begin(), sent.end());
  for (size_t i = 0; i < sent.size(); ++i) {
    sent[i].second = "histogram-row-" + std::to_string(i + 1);
  }
  const std::vector<std::pair<int64_t, std::string>> others = {
      {30 * kMinute + 25000, "other-row-1"}, {45 * kMinute, "other-row-2"}};
  std::vector<std::pair<int64_t, std::string>> all = sent;
  all.insert(all.end(), others.begin(), others.end());
  std::sort(all.begin(), all.end());
  // One at a time, so the log stores them in the order of their times.
  for (const auto& [millis, message] : all) SendAndWait(GelfAt(millis, message), message);
  // The index has reached every row: the counts leave none out.
  ASSERT_TRUE(WaitUntil([] {
    const std::string body = Get("/api/logs/histogram?q=histogram-row").body;
    return body.find("\"unindexedRows\":0") != std::string::npos;
  })) << Get("/api/logs/histogram?q=histogram-row").body;

  std::string rows_json = "[";
  for (const auto& [millis, message] : sent) {
    if (rows_json.size() > 1) rows_json += ',';
    rows_json += R"({"t":)" + std::to_string(kTenOClockMillis + millis) + R"(,"message":")" +
                 message + R"("})";
  }
  rows_json += "]";
  const std::filesystem::path shot_path = std::string(kScreenshotDir) + "/logs_histogram.png";
  const std::filesystem::path phone_shot_path =
      std::string(kScreenshotDir) + "/logs_histogram_phone.png";
  std::filesystem::remove(shot_path);
  std::filesystem::remove(phone_shot_path);
  const std::string errors = dir_.File("histogram-stderr.txt");
  LineChild script({"node", kLogsBrowserScript, "histogram",
                    "http://127.0.0.1:" + std::to_string(kHttpPort) + "/logs/?q=histogram-row",
                    rows_json, shot_path.string(), phone_shot_path.string()},
                   errors);
  EXPECT_EQ(script.ReadLine(kBrowserTimeout), "opened") << ReadFile(errors);
  ASSERT_EQ(script.WaitExit(kBrowserTimeout), 0) << ReadFile(errors);

  // The bars show in the pictures, in the chart's colour.
  for (const std::filesystem::path& path : {shot_path, phone_shot_path}) {
    const Image shot = ReadPng(path.string());
    ASSERT_GT(shot.height, 0) << "no screenshot at " << path;
    EXPECT_GT(FindColour(shot, 0x1F, 0x77, 0xB4).pixels, 100u) << path;
  }
}

}  // namespace
}  // namespace kestrand::e2e
