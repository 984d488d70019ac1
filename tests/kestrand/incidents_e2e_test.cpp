// End-to-end test of the incidents page in the kestrand binary: headless
// Chromium (live-wall-browser/incidents.js) holds "/incidents/" open on a
// wall TV's screen while this test sends a field's reports to the field
// port; a team's link goes and comes back, and the script checks at each
// step that the page shows it without a reload, then follows the incident's
// link to the match's timeline at that moment and looks at the page on a
// laptop and a phone. The test runs in a network namespace of its own
// (in_netns.sh), so the fixed ports are free.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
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
#include "tests/kestrand/line_child.h"

namespace kestrand::e2e {
namespace {

using namespace std::chrono_literals;
using k4fieldlog::testkit::DatagramParts;
using k4fieldlog::testkit::EncodeReport;
using k4fieldlog::testkit::MakeDatagram;
using testlib::KestrandProcess;
using testlib::ReadFile;
using testlib::WaitUntil;

// The field reports this often while the script checks a step.
constexpr auto kReportEvery = 250ms;

// Field 1-2 in Qualification 1-5, its four teams linked but for Red 2 when
// `red2_lost`. The match timer stands, so the field's silence between steps
// is no incident of its own.
std::vector<uint8_t> Report(bool red2_lost) {
  const char* names[] = {"5555A", "6666B", "7777C", "8888D"};
  k4field::SystemStatus s;
  for (size_t t = 0; t < 4; ++t) {
    k4field::TeamStatus& team = s.TeamStatus[t];
    const std::string name = names[t];
    std::copy_n(name.begin(), name.size(), team.TeamName.bytes.begin());
    const bool lost = red2_lost && t == 1;
    team.Status = k4field::TeamStatusFlags(lost ? 0x0000 : 0x0001);  // Connected
    team.FieldBits = k4field::FieldBits(0x20);                       // driver control
    team.BatteryLevel = lost ? 0 : 90;
    team.RadioQuality = lost ? 0 : 200;
    team.RadioRSSI = static_cast<int8_t>(lost ? 0 : -60);
  }
  s.FieldMatchTimer = 65000;
  DatagramParts parts;
  parts.field_set_id = 1;
  parts.field_id = 2;
  parts.match_round = 1;
  parts.match_instance = 1;
  parts.match_num = 5;
  return MakeDatagram(parts, EncodeReport(s));
}

class IncidentsE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    process_ =
        std::make_unique<KestrandProcess>(kKestrandBinary, std::vector<std::string>{}, dir_.path(),
                                          testlib::EndToEndEnvironment(dir_.File("home")));
    ASSERT_TRUE(process_->WaitForStderr("K4 log: ")) << process_->Stderr();
    ASSERT_TRUE(WaitUntil([] {
      return testlib::Fetch(kHttpPort, "GET", "/incidents/").body.find("id=\"incident-list\"") !=
             std::string::npos;
    })) << "the incident index is built";
  }

  // Sends the field's report every kReportEvery until the script prints its
  // next line, which must be `step`; on failure says what the script wrote
  // instead.
  ::testing::AssertionResult NextStepIs(LineChild& script, const std::string& step) {
    const testlib::Clock::time_point deadline = testlib::Clock::now() + kBrowserTimeout;
    std::optional<std::string> line;
    while (!line && testlib::Clock::now() < deadline && !script.closed()) {
      (void)sender_.Send(Report(red2_lost_));
      line = script.ReadLine(kReportEvery);
    }
    if (line == step) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected step \"" << step << "\", got "
                                         << (line ? "\"" + *line + "\"" : std::string("none"))
                                         << "; incidents.js said: " << ReadFile(script_errors_);
  }

  testlib::TempDir dir_;
  std::unique_ptr<KestrandProcess> process_;
  testlib::UdpSender sender_{kFieldPort};
  bool red2_lost_ = false;
  const std::string script_errors_ = dir_.File("incidents-stderr.txt");
};

TEST_F(IncidentsE2ETest, ANewIncidentShowsOnTopLiveAndLinksItsTimelineAtThatMoment) {
  // The match under way, every team linked, before the page opens.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(sender_.Send(Report(false)));
  ASSERT_TRUE(WaitUntil([] {
    return testlib::Fetch(kHttpPort, "GET", "/api/matches").body.find("\"num\":5") !=
           std::string::npos;
  }));
  const std::vector<std::string> shots = {"incidents_live_1920x1080.png", "incident_timeline.png",
                                          "incidents_1280x800.png", "incidents_phone.png"};
  for (const std::string& shot : shots) {
    std::filesystem::remove(std::string(kScreenshotDir) + "/" + shot);
  }
  LineChild script({"node", kIncidentsBrowserScript,
                    "http://127.0.0.1:" + std::to_string(kHttpPort), kScreenshotDir},
                   script_errors_);
  ASSERT_TRUE(NextStepIs(script, "watching"));
  red2_lost_ = true;
  ASSERT_TRUE(script.WriteLine("go"));
  ASSERT_TRUE(NextStepIs(script, "shown"));
  red2_lost_ = false;
  ASSERT_TRUE(script.WriteLine("go"));
  ASSERT_TRUE(NextStepIs(script, "ended"));
  ASSERT_TRUE(script.WriteLine("go"));
  ASSERT_TRUE(NextStepIs(script, "timeline"));
  ASSERT_TRUE(script.WriteLine("go"));
  ASSERT_TRUE(NextStepIs(script, "sizes"));
  ASSERT_EQ(script.WaitExit(kBrowserTimeout), 0) << ReadFile(script_errors_);

  // The pictures stay in the build folder for a person to look at. The
  // live one shows the new row's ongoing length in red; the timeline the
  // link band's loss and the highlighted event row.
  for (const std::string& shot : shots) {
    const Image image = ReadPng(std::string(kScreenshotDir) + "/" + shot);
    ASSERT_GT(image.height, 0) << "no screenshot " << shot;
  }
  const Image live = ReadPng(std::string(kScreenshotDir) + "/incidents_live_1920x1080.png");
  EXPECT_EQ(live.width, 1920);
  EXPECT_GT(FindColour(live, 0xB0, 0x2A, 0x37).pixels, 30u) << "the ongoing length";
  const Image timeline = ReadPng(std::string(kScreenshotDir) + "/incident_timeline.png");
  EXPECT_GT(FindColour(timeline, 0xFF, 0x41, 0x36).pixels, 50u) << "the loss on the link band";
  EXPECT_EQ(ReadPng(std::string(kScreenshotDir) + "/incidents_phone.png").width, 390);
  EXPECT_TRUE(process_->Running());
}

}  // namespace
}  // namespace kestrand::e2e
