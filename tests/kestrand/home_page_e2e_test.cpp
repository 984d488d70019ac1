// The home page of the kestrand binary in headless Chromium: after a
// field's reports and an error row in the application log, the summary
// shows them, on a laptop and on a phone, and leaves home_page.png and
// home_page_phone.png in the build folder. Runs in a network namespace of
// its own (in_netns.sh), so the fixed ports are free.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/ports.h"
#include "testing/http_client.h"
#include "testing/kestrand_process.h"
#include "testing/process_environment.h"
#include "testing/temp_dir.h"
#include "testing/udp_sender.h"
#include "testing/wait.h"
#include "tests/kestrand/browser.h"
#include "tests/kestrand/e2e_paths.h"

namespace kestrand::e2e {
namespace {

using namespace std::chrono_literals;
using testlib::ReadFile;
using testlib::WaitUntil;

class HomePageE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    process_ = std::make_unique<testlib::KestrandProcess>(
        kKestrandBinary, std::vector<std::string>{"-file", dir_.File("app.log")}, dir_.path(),
        testlib::EndToEndEnvironment(dir_.File("home")));
    ASSERT_TRUE(process_->WaitForStderr("K4 log:")) << process_->Stderr();
  }

  // A field's report, then an error stamped now once the GELF receiver is
  // bound; both counted once the summary shows them.
  void SendTraffic() {
    k4fieldlog::testkit::DatagramParts parts;
    parts.field_set_id = 1;
    parts.field_id = 2;
    const std::vector<uint8_t> report = k4fieldlog::testkit::MakeDatagram(
        parts, k4fieldlog::testkit::EncodeReport(k4fieldlog::testkit::SampleStatus(2)));
    testlib::UdpSender(kFieldPort).Send(std::string(report.begin(), report.end()));
    // Probes without a time of their own never count as errors.
    ASSERT_TRUE(WaitUntil([&] {
      testlib::UdpSender(kGelfPort).Send(R"({"short_message":"probe"})");
      return process_->WaitForStdout(" probe\n", 1s);
    })) << process_->Stderr();
    testlib::UdpSender(kGelfPort).Send(
        R"({"short_message":"field 1-2 controller timed out","level":3,"timestamp":)" +
        std::to_string(std::time(nullptr)) + "}");
    ASSERT_TRUE(WaitUntil([] {
      const std::string summary = testlib::Fetch(kHttpPort, "GET", "/api/summary").body;
      return summary.find("\"errorsLastHour\":0") == std::string::npos &&
             summary.find("\"fieldStored\":0") == std::string::npos;
    }));
  }

  testlib::TempDir dir_;
  std::unique_ptr<testlib::KestrandProcess> process_;
};

TEST_F(HomePageE2ETest, TheSummaryShowsOnALaptopAndOnAPhone) {
  SendTraffic();
  const std::string url = "http://127.0.0.1:" + std::to_string(kHttpPort) + "/";

  const std::string dom_path = dir_.File("dom.html");
  ASSERT_EQ(RunWithTimeout(Chromium(dir_.File("profile-dom"), "--dump-dom", url), dom_path,
                           kBrowserTimeout),
            0);
  const std::string dom = ReadFile(dom_path);
  ASSERT_NE(dom.find("</html>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("id=\"fields-known\">1<"), std::string::npos) << dom;
  EXPECT_NE(dom.find("id=\"matches-total\">1<"), std::string::npos) << dom;
  EXPECT_NE(dom.find("id=\"errors-last-hour\">1<"), std::string::npos) << dom;
  EXPECT_NE(dom.find("(err): field 1-2 controller timed out</p>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("href=\"/logs/?level=3&amp;since="), std::string::npos) << dom;
  EXPECT_NE(dom.find("href=\"/matches/\"><strong>Matches</strong>"), std::string::npos) << dom;
  // The tile links the incidents page, with what /api/summary counts (the
  // sample report's low readings are incidents of their own).
  const std::string summary = testlib::Fetch(kHttpPort, "GET", "/api/summary").body;
  std::smatch counts;
  ASSERT_TRUE(std::regex_search(summary, counts,
                                std::regex(R"re("incidents":\{"today":(\d+),"ongoing":(\d+),)re")))
      << summary;
  EXPECT_NE(dom.find("Incidents today: <span class=\"fs-2 fw-bold\" id=\"incidents-today\">" +
                     counts[1].str() + "</span>, <strong id=\"incidents-ongoing\">" +
                     counts[2].str() + "</strong> ongoing</p>"),
            std::string::npos)
      << dom;
  EXPECT_NE(dom.find("href=\"/incidents/\" id=\"incidents-link\">"), std::string::npos);

  // The error count stands out in the danger red of the page's stylesheet
  // (#DC3545), in the first screenful on both screens; on the phone the
  // tiles stack, so it lies lower than on the laptop, where the five sit
  // in a row (the errors' the fourth). The files stay in the build folder for a person to look at.
  struct Screen {
    const char* file;
    BrowserWindow window;
  };
  const Screen screens[] = {
      {"home_page.png", {.width = 1280, .height = 800, .flags = {}}},
      {"home_page_phone.png", {.width = 390, .height = 844, .flags = {}}},
  };
  std::vector<Extent> reds;
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.file);
    const std::filesystem::path shot_path = std::filesystem::path(kScreenshotDir) / screen.file;
    std::filesystem::remove(shot_path);
    ASSERT_EQ(RunWithTimeout(Chromium(dir_.File(std::string("profile-") + screen.file),
                                      "--screenshot=" + shot_path.string(), url, screen.window),
                             dir_.File("shot.txt"), kBrowserTimeout),
              0);
    const Image shot = ReadPng(shot_path);
    ASSERT_EQ(shot.width, screen.window.width);
    const Extent red = FindColour(shot, 0xDC, 0x35, 0x45);
    EXPECT_GT(red.pixels, 50u);
    reds.push_back(red);
  }
  ASSERT_EQ(reds.size(), 2u);
  EXPECT_GT(reds[1].min_y, reds[0].min_y) << "the phone's tiles stack";
  EXPECT_GT(reds[0].min_x, 1280 / 2) << "the laptop's tiles sit in a row";
}

}  // namespace
}  // namespace kestrand::e2e
