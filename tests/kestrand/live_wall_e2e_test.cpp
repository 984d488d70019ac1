// End-to-end tests of the live wall in the kestrand binary: headless
// Chromium holds "/live/" open while this test sends field reports to the
// field port. With live-wall-browser/wall.js the test also stops kestrand
// and starts it again, and the script checks at each step that the page
// shows what was sent without a reload, problems and incidents as the
// server's rules find them; with live-wall-browser/fit.js 40 and then 80
// fields report, a quarter of them with a team that lost its link, and the
// script checks that every field and the strip of incidents fit one
// screen. The tests run in a network namespace of their own
// (in_netns.sh), so the fixed ports are free.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <map>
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
#include "tests/loadkit/field_fleet.h"

namespace kestrand::e2e {
namespace {

using namespace std::chrono_literals;
using k4fieldlog::testkit::DatagramParts;
using k4fieldlog::testkit::EncodeReport;
using k4fieldlog::testkit::MakeDatagram;
using testlib::KestrandProcess;
using testlib::ReadFile;
using testlib::WaitUntil;

// Fields that report all along send this often: well inside the server's
// 3 s before a field counts as silent, even on a loaded machine.
constexpr auto kReportEvery = 250ms;

struct TeamReport {
  const char* name;  // "" for an empty station
  bool linked = true;
  uint8_t battery = 90;
  uint8_t radio = 200;
};

struct FieldReport {
  DatagramParts header;
  std::array<TeamReport, 4> teams;
  uint32_t timer_millis;
};

void SetName(k4field::TeamName& name, const std::string& text) {
  std::copy_n(text.begin(), std::min(text.size(), name.bytes.size()), name.bytes.begin());
}

std::vector<uint8_t> Datagram(const FieldReport& report) {
  k4field::SystemStatus s;
  for (size_t t = 0; t < report.teams.size(); ++t) {
    const TeamReport& from = report.teams[t];
    k4field::TeamStatus& team = s.TeamStatus[t];
    SetName(team.TeamName, from.name);
    team.Status = k4field::TeamStatusFlags(from.linked ? 0x0001 : 0x0000);  // Connected
    team.FieldBits = k4field::FieldBits(0x20);                              // driver control
    team.BatteryLevel = from.linked ? from.battery : 0;
    team.RadioQuality = from.linked ? from.radio : 0;
    team.RadioRSSI = static_cast<int8_t>(from.linked ? -60 : 0);
  }
  s.FieldMatchTimer = report.timer_millis;
  return MakeDatagram(report.header, EncodeReport(s));
}

DatagramParts Header(uint8_t set, uint8_t field, uint8_t round, uint8_t instance, uint16_t num) {
  DatagramParts parts;
  parts.field_set_id = set;
  parts.field_id = field;
  parts.match_round = round;
  parts.match_instance = instance;
  parts.match_num = num;
  return parts;
}

// The fields as wall.js expects them, step by step.
const FieldReport kField11 = {
    Header(1, 1, 1, 1, 5), {{{"1111A"}, {"2222B"}, {"3333C"}, {"4444D"}}}, 65000};
const FieldReport kField12Fine = {
    Header(1, 2, 1, 1, 5), {{{"5555A"}, {"6666B"}, {"7777C"}, {"8888D"}}}, 65000};
const FieldReport kField12Trouble = {
    Header(1, 2, 1, 1, 5),
    {{{"5555A"}, {"6666B", false}, {"7777C", true, 12}, {"8888D", true, 90, 30}}},
    83000};
// Practice 1-3, Red 2's station empty; sent twice with its timer standing
// still, then no more: its match is over, so the field is idle.
const FieldReport kField21 = {
    Header(2, 1, 8, 1, 3), {{{"9999A"}, {""}, {"9999C"}, {"9999D"}}}, 10000};
// Practice 1-4, sent twice with its timer moving, then no more: its match
// runs, so the field is silent.
const FieldReport kField22 = {
    Header(2, 2, 8, 1, 4), {{{"1212A"}, {"1212B"}, {"1212C"}, {"1212D"}}}, 10000};
constexpr uint32_t kField22TimerStep = 250;

double WallClockMillis() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class LiveWallE2ETest : public ::testing::Test {
 protected:
  void StartKestrand() {
    const testlib::Environment env = testlib::EndToEndEnvironment(dir_.File("home"));
    process_.reset();  // an earlier one ends before the next takes its ports
    process_ = std::make_unique<KestrandProcess>(kKestrandBinary, std::vector<std::string>{},
                                                 dir_.path(), env);
    ASSERT_TRUE(process_->WaitForStderr("K4 log: ")) << process_->Stderr();
    ASSERT_TRUE(WaitUntil([] { return testlib::Fetch(kHttpPort, "GET", "/live/").status == 200; }));
  }

  // The reports of the fields that report all along: fields 1-1 and 1-2,
  // or the first fleet_size_ fleet fields.
  void SendReports() {
    // While kestrand is stopped nobody receives them; that is fine.
    if (fleet_size_ == 0) {
      (void)sender_.Send(Datagram(kField11));
      (void)sender_.Send(Datagram(field12_));
      return;
    }
    for (size_t i = 0; i < fleet_size_; ++i) {
      std::array<loadkit::FleetTeam, k4field::kTeamCount> teams{};
      teams[i % teams.size()].linked = !(fleet_losses_ && i % kFleetLossEvery == 0);
      (void)sender_.Send(loadkit::FleetReport(i, teams, kFleetTimerMillis));
    }
  }

  // Sends the fields that report all along, every kReportEvery, until the
  // script prints its next line, and returns it; nothing when the script
  // ended or took longer than the browser may.
  std::optional<std::string> ReportUntilNextLine(LineChild& script) {
    const testlib::Clock::time_point deadline = testlib::Clock::now() + kBrowserTimeout;
    while (testlib::Clock::now() < deadline && !script.closed()) {
      SendReports();
      if (std::optional<std::string> line = script.ReadLine(kReportEvery)) return line;
    }
    return std::nullopt;
  }

  // Reports until the script has checked its next step, which must be
  // `step`; on failure says what the script wrote instead.
  ::testing::AssertionResult NextStepIs(LineChild& script, const std::string& step) {
    const std::optional<std::string> line = ReportUntilNextLine(script);
    if (line == step) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected step \"" << step << "\", got "
                                         << (line ? "\"" + *line + "\"" : std::string("none"))
                                         << "; wall.js said: " << ReadFile(script_errors_);
  }

  testlib::TempDir dir_;
  std::unique_ptr<KestrandProcess> process_;
  testlib::UdpSender sender_{kFieldPort};
  FieldReport field12_ = kField12Fine;
  size_t fleet_size_ = 0;
  // Once set, one team of every kFleetLossEvery-th fleet field has lost
  // its link.
  bool fleet_losses_ = false;
  static constexpr size_t kFleetLossEvery = 4;
  static constexpr uint32_t kFleetTimerMillis = 83000;
  const std::string script_errors_ = dir_.File("wall-stderr.txt");
};

TEST_F(LiveWallE2ETest, TheWallFollowsTheFieldsWithoutAReload) {
  StartKestrand();
  FieldReport field22 = kField22;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(sender_.Send(Datagram(kField21)));
    ASSERT_TRUE(sender_.Send(Datagram(field22)));
    field22.timer_millis += kField22TimerStep;
  }
  ASSERT_TRUE(sender_.Send(Datagram(kField11)));
  ASSERT_TRUE(sender_.Send(Datagram(field12_)));
  ASSERT_TRUE(WaitUntil([] {
    return testlib::Fetch(kHttpPort, "GET", "/fields/2/1").body.find("9999D") != std::string::npos;
  })) << "kestrand took the first reports";

  // The screenshots stay in the build folder for a person to look at; those
  // of an earlier run are removed first.
  const std::vector<std::string> shots = {"live_wall.png", "live_wall_strip_tv.png",
                                          "live_wall_strip_laptop.png",
                                          "live_wall_strip_phone.png"};
  for (const std::string& shot : shots)
    std::filesystem::remove(std::string(kScreenshotDir) + "/" + shot);
  LineChild script({"node", kLiveWallScript,
                    "http://127.0.0.1:" + std::to_string(kHttpPort) + "/live/", kScreenshotDir},
                   script_errors_);

  ASSERT_TRUE(NextStepIs(script, "shown"));
  // The trouble's first datagram, and its time for the script, which times
  // the strip against it by the page's clock (this machine's wall clock).
  field12_ = kField12Trouble;
  const double sent_at = WallClockMillis();
  ASSERT_TRUE(sender_.Send(Datagram(field12_)));
  ASSERT_TRUE(script.WriteLine("go " + std::to_string(sent_at)));
  ASSERT_TRUE(NextStepIs(script, "problems"));

  process_->Kill();
  ASSERT_TRUE(script.WriteLine("go"));
  ASSERT_TRUE(NextStepIs(script, "disconnected"));

  StartKestrand();
  field12_ = kField12Fine;
  ASSERT_TRUE(script.WriteLine("go"));
  ASSERT_TRUE(NextStepIs(script, "reconnected"));
  ASSERT_EQ(script.WaitExit(kBrowserTimeout), 0) << ReadFile(script_errors_);

  // Each picture shows both team colours and the problems' yellow.
  for (const std::string& shot : shots) {
    const Image image = ReadPng(std::string(kScreenshotDir) + "/" + shot);
    ASSERT_GT(image.height, 0) << "no screenshot " << shot;
    EXPECT_GT(FindColour(image, 0xCC, 0, 0).pixels, 1000u) << shot;
    EXPECT_GT(FindColour(image, 0, 0, 0xCC).pixels, 1000u) << shot;
    EXPECT_GT(FindColour(image, 0xFF, 0xD4, 0).pixels, 1000u) << shot;
  }
  EXPECT_TRUE(process_->Running());
}

TEST_F(LiveWallE2ETest, EveryFieldFitsOneScreen) {
  StartKestrand();
  const std::vector<std::string> shots = {"live_wall_40_1920x1080.png", "live_wall_40_1280x720.png",
                                          "live_wall_80_1920x1080.png"};
  for (const std::string& shot : shots)
    std::filesystem::remove(std::string(kScreenshotDir) + "/" + shot);
  fleet_size_ = 40;
  SendReports();
  ASSERT_TRUE(WaitUntil([] {
    return testlib::Fetch(kHttpPort, "GET", "/fields/2/20")
               .body.find(loadkit::FleetTeamName(39, 3)) != std::string::npos;
  })) << "kestrand took the first reports";
  // Their link losses fill the strip.
  fleet_losses_ = true;

  // Only the first 40 fields had their link before they lost it: the
  // fields added later lose none, though they show a team without it.
  const size_t losses = (40 + kFleetLossEvery - 1) / kFleetLossEvery;
  LineChild script(
      {"node", kLiveWallFitScript, "http://127.0.0.1:" + std::to_string(kHttpPort) + "/live/",
       kScreenshotDir, std::to_string(losses)},
      script_errors_);
  ASSERT_TRUE(NextStepIs(script, "40 at 1920x1080"));
  ASSERT_TRUE(script.WriteLine("go"));
  ASSERT_TRUE(NextStepIs(script, "40 at 1280x720"));
  fleet_size_ = 80;
  ASSERT_TRUE(script.WriteLine("go"));
  ASSERT_TRUE(NextStepIs(script, "80 at 1920x1080"));
  ASSERT_EQ(script.WaitExit(kBrowserTimeout), 0) << ReadFile(script_errors_);

  // Each picture shows both team colours, and the strip's yellow.
  for (const std::string& shot : shots) {
    const Image image = ReadPng(std::string(kScreenshotDir) + "/" + shot);
    ASSERT_GT(image.height, 0) << "no screenshot " << shot;
    EXPECT_GT(FindColour(image, 0xCC, 0, 0).pixels, 1000u) << shot;
    EXPECT_GT(FindColour(image, 0, 0, 0xCC).pixels, 1000u) << shot;
    EXPECT_GT(FindColour(image, 0xFF, 0xD4, 0).pixels, 1000u) << shot;
  }
}

}  // namespace
}  // namespace kestrand::e2e
