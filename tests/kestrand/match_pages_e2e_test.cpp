// End-to-end tests of the match pages in the kestrand binary: reports of a
// known match sent to the field port, the match list, its JSON and the home
// page on the HTTP port, and the match's timeline as headless Chromium draws
// it. Each test runs in a network namespace of its own (in_netns.sh), so the
// fixed ports are free.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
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
using k4fieldlog::testkit::DatagramParts;
using k4fieldlog::testkit::EncodeReport;
using k4fieldlog::testkit::MakeDatagram;
using testlib::KestrandProcess;
using testlib::ReadFile;
using testlib::WaitUntil;

constexpr int kReports = 12;
// Reports 4 to 6 show team 2 without its link.
constexpr int kFirstLost = 4;
constexpr int kBackAt = 7;

testlib::Reply Get(const std::string& target) { return testlib::Fetch(kHttpPort, "GET", target); }

void SetName(k4field::TeamName& name, const std::string& text) {
  std::copy_n(text.begin(), std::min(text.size(), name.bytes.size()), name.bytes.begin());
}

// Report `i` of match 1-1-5: all four teams connected in driver control,
// each with its own battery level, but team 2 without its link in reports
// kFirstLost to kBackAt - 1.
k4field::SystemStatus MatchReport(int i) {
  k4field::SystemStatus s;
  const char* names[] = {"1234A", "2345B", "3456C", "4567D"};
  for (size_t t = 0; t < 4; ++t) {
    k4field::TeamStatus& team = s.TeamStatus[t];
    SetName(team.TeamName, names[t]);
    const bool lost = t == 2 && i >= kFirstLost && i < kBackAt;
    team.Status = k4field::TeamStatusFlags(lost ? 0x0000 : 0x0001);
    team.FieldBits = k4field::FieldBits(i < 2 ? 0x10 : 0x20);  // autonomous, then driver
    team.BatteryLevel = static_cast<uint8_t>(lost ? 0 : 90 - 10 * t);
    team.RadioQuality = static_cast<uint8_t>(lost ? 0 : 200);
    team.RadioRSSI = static_cast<int8_t>(lost ? 0 : -60);
  }
  s.FieldMatchTimer = static_cast<uint32_t>(i * 100);
  return s;
}

// Rows `from` to `to` (not included) of `image`.
Image Rows(const Image& image, int from, int to) {
  Image part;
  from = std::clamp(from, 0, image.height);
  to = std::clamp(to, from, image.height);
  part.width = image.width;
  part.height = to - from;
  const size_t row_bytes = 3 * static_cast<size_t>(image.width);
  part.rgb.assign(image.rgb.begin() + static_cast<ptrdiff_t>(from * row_bytes),
                  image.rgb.begin() + static_cast<ptrdiff_t>(to * row_bytes));
  return part;
}

class MatchPagesE2ETest : public ::testing::Test {
 protected:
  void Start() {
    const testlib::Environment env = testlib::EndToEndEnvironment(dir_.File("home"));
    process_ = std::make_unique<KestrandProcess>(kKestrandBinary, std::vector<std::string>{},
                                                 dir_.path(), env);
    ASSERT_TRUE(process_->WaitForStderr("K4 log: ")) << process_->Stderr();
    ASSERT_TRUE(WaitUntil([] { return Get("/api/matches").status == 200; }));
  }

  // The reports of match 1-1-5 on field 1-2, 100 ms apart, so the
  // receiver's times spread over about a second; `after_report(i)` runs
  // after report i is sent.
  void SendMatch(uint16_t num = 5, uint8_t field = 2,
                 const std::function<void(int)>& after_report = nullptr) {
    DatagramParts parts;
    parts.field_set_id = 1;
    parts.field_id = field;
    parts.match_round = 1;
    parts.match_instance = 1;
    parts.match_num = num;
    for (int i = 0; i < kReports; ++i) {
      ASSERT_TRUE(sender_.Send(MakeDatagram(parts, EncodeReport(MatchReport(i)))));
      if (after_report) after_report(i);
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(WaitUntil([num, field] {
      return Get("/api/matches")
                     .body.find(R"({"round":1,"instance":1,"num":)" + std::to_string(num) + "," +
                                R"("fields":[{"fieldSet":1,"field":)" + std::to_string(field) +
                                "}],") != std::string::npos &&
             Get("/api/matches").body.find("\"reports\":" + std::to_string(kReports)) !=
                 std::string::npos;
    })) << Get("/api/matches").body;
  }

  testlib::TempDir dir_;
  std::unique_ptr<KestrandProcess> process_;
  testlib::UdpSender sender_{kFieldPort};
};

TEST_F(MatchPagesE2ETest, TheHomePageTheListAndTheCsvLinkServeARecordedMatch) {
  Start();
  const testlib::Reply home = Get("/");
  EXPECT_EQ(home.status, 200);
  EXPECT_NE(home.body.find("href=\"/fields/\""), std::string::npos);
  EXPECT_NE(home.body.find("href=\"/matches/\""), std::string::npos);
  EXPECT_EQ(Get("/nothing").body, "404 page not found\n");

  SendMatch();
  const testlib::Reply list = Get("/matches/");
  EXPECT_EQ(list.status, 200);
  EXPECT_NE(list.body.find("<td>Qualification</td><td>1</td><td>5</td><td>Field 1-2</td>"),
            std::string::npos)
      << list.body;
  const testlib::Reply csv = Get("/matches/1-1-5.csv");
  EXPECT_EQ(csv.status, 200);
  EXPECT_EQ(csv.headers["Content-Disposition"], "inline; filename=\"Match1-1-5.csv\"");
  const testlib::Reply exported = testlib::Fetch(kHttpPort, "POST", "/fields/matchquery",
                                                 "matchRound=1&matchInstance=1&matchNum=5",
                                                 "application/x-www-form-urlencoded");
  EXPECT_EQ(csv.body, exported.body);
  EXPECT_TRUE(process_->Running());
}

TEST_F(MatchPagesE2ETest, AMatchTimelineLooksRightInABrowser) {
  Start();
  SendMatch();
  const std::string url = "http://127.0.0.1:" + std::to_string(kHttpPort) + "/matches/1-1-5";
  // The charts are drawn after the series arrives: give the page's scripts
  // virtual time to run before the DOM is dumped or the picture taken.
  BrowserWindow window;
  window.height = 1500;
  window.flags = {"--virtual-time-budget=5000", "--run-all-compositor-stages-before-draw"};

  const std::string dom_path = dir_.File("dom.html");
  ASSERT_EQ(RunWithTimeout(Chromium(dir_.File("profile-dom"), "--dump-dom", url, window), dom_path,
                           kBrowserTimeout),
            0);
  const std::string dom = ReadFile(dom_path);
  ASSERT_NE(dom.find("</html>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<title>Qualification 1-5: timeline</title>"), std::string::npos);
  EXPECT_NE(dom.find("data-drawn=\"4\""), std::string::npos) << "the script drew four charts";
  const std::regex canvas("<canvas");
  EXPECT_GE(
      std::distance(std::sregex_iterator(dom.begin(), dom.end(), canvas), std::sregex_iterator()),
      4);
  // The event table: team 2's one loss of its link, and the switch from
  // autonomous to driver control of every team.
  const std::regex loss(
      R"re(Blue 1 <a href="/teams/3456C">3456C</a></td><td>Link lost</td><td>0:0\d\.\d</td><td>0:0\d\.\d</td>)re");
  EXPECT_EQ(
      std::distance(std::sregex_iterator(dom.begin(), dom.end(), loss), std::sregex_iterator()), 1)
      << dom;
  const std::regex mode_change(R"re(<td>Driver control \(was Autonomous\)</td>)re");
  EXPECT_EQ(std::distance(std::sregex_iterator(dom.begin(), dom.end(), mode_change),
                          std::sregex_iterator()),
            4);
  EXPECT_EQ(dom.find("could not be drawn"), std::string::npos);

  // The screenshot shows the team colours in the charts (lines, legends,
  // headings: the red teams' charts above the blue ones) and the link band's
  // red where team 2 lost its link. The file stays in the build folder for
  // a person to look at; the one of an earlier run is removed first.
  const std::filesystem::path shot_path = std::string(kScreenshotDir) + "/match_timeline.png";
  std::filesystem::remove(shot_path);
  ASSERT_EQ(RunWithTimeout(Chromium(dir_.File("profile-shot"), "--screenshot=" + shot_path.string(),
                                    url, window),
                           dir_.File("shot.txt"), kBrowserTimeout),
            0);
  ASSERT_TRUE(std::filesystem::exists(shot_path)) << "the browser wrote no screenshot";
  const Image shot = ReadPng(shot_path);
  ASSERT_EQ(shot.height, window.height);
  const Extent red = FindColour(shot, 0xCC, 0, 0);
  const Extent blue = FindColour(shot, 0, 0, 0xCC);
  EXPECT_GT(red.pixels, 1000u);
  EXPECT_GT(blue.pixels, 1000u);
  EXPECT_LT(red.min_y, blue.min_y);
  // Lines run across the plots, not only in the headings.
  EXPECT_GT(red.max_x - red.min_x, shot.width / 2);
  EXPECT_GT(blue.max_x - blue.min_x, shot.width / 2);
  // The page's key shows the loss colour too, above the charts; within the
  // charts only team 2's band, the first blue chart, has it.
  EXPECT_EQ(FindColour(Rows(shot, red.min_y, blue.min_y), 0xFF, 0x41, 0x36).pixels, 0u);
  EXPECT_GT(FindColour(Rows(shot, blue.min_y, shot.height), 0xFF, 0x41, 0x36).pixels, 200u);
}

// Team 3456C loses its link in match 1-1-5 on field 1-2 and in match 1-1-6
// on field 1-3: its page flags it, and shows both losses on the strips.
TEST_F(MatchPagesE2ETest, ATeamPageShowsItsLinkStripsAndFlagsLossesOnTwoFields) {
  Start();
  SendMatch(5, 2);
  SendMatch(6, 3);
  ASSERT_TRUE(WaitUntil([] {
    return Get("/api/teams/3456C").body.find(R"("num":6,"fieldSet":1,"field":3,)") !=
           std::string::npos;
  })) << Get("/api/teams/3456C").body;

  const std::string base = "http://127.0.0.1:" + std::to_string(kHttpPort);
  BrowserWindow window;
  window.height = 700;
  const std::string list_path = dir_.File("teams.html");
  ASSERT_EQ(
      RunWithTimeout(Chromium(dir_.File("profile-list"), "--dump-dom", base + "/teams/", window),
                     list_path, kBrowserTimeout),
      0);
  const std::string list = ReadFile(list_path);
  EXPECT_NE(list.find("<a href=\"/teams/3456C\">3456C</a></td><td>2</td><td>2</td>"),
            std::string::npos)
      << list;

  const std::string url = base + "/teams/3456C";
  const std::string dom_path = dir_.File("team.html");
  ASSERT_EQ(RunWithTimeout(Chromium(dir_.File("profile-dom"), "--dump-dom", url, window), dom_path,
                           kBrowserTimeout),
            0);
  const std::string dom = ReadFile(dom_path);
  EXPECT_NE(dom.find("<title>Team 3456C</title>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("Lost link on 2 fields"), std::string::npos) << dom;
  const auto count = [&dom](const std::string& pattern) {
    const std::regex re(pattern);
    return std::distance(std::sregex_iterator(dom.begin(), dom.end(), re), std::sregex_iterator());
  };
  // One strip per match, in time order, each linking its timeline and
  // holding its one lost stretch.
  EXPECT_EQ(count("<a class=\"link-strip\" href=\"/matches/1-1-5\""), 1);
  EXPECT_EQ(count("<a class=\"link-strip\" href=\"/matches/1-1-6\""), 1);
  EXPECT_LT(dom.find("/matches/1-1-5"), dom.find("/matches/1-1-6"));
  EXPECT_EQ(count("<span class=\"lost\" style=\"left:"), 2);

  // The screenshot shows the strips: the link up in green, the losses in
  // red. The file stays in the build folder for a person to look at.
  const std::filesystem::path shot_path = std::string(kScreenshotDir) + "/team_page.png";
  std::filesystem::remove(shot_path);
  ASSERT_EQ(RunWithTimeout(Chromium(dir_.File("profile-shot"), "--screenshot=" + shot_path.string(),
                                    url, window),
                           dir_.File("shot.txt"), kBrowserTimeout),
            0);
  ASSERT_TRUE(std::filesystem::exists(shot_path)) << "the browser wrote no screenshot";
  const Image shot = ReadPng(shot_path);
  const Extent up = FindColour(shot, 0x19, 0x87, 0x54);
  const Extent lost = FindColour(shot, 0xDC, 0x35, 0x45);
  EXPECT_GT(up.pixels, 500u);
  EXPECT_GT(lost.pixels, 50u);
  // The losses lie on the strips.
  EXPECT_GE(lost.min_x, up.min_x);
  EXPECT_LE(lost.max_x, up.max_x);
}

}  // namespace
}  // namespace kestrand::e2e

namespace kestrand::e2e {
namespace {

constexpr int kListedMatches = 105;  // a page of 100 and an older one

TEST_F(MatchPagesE2ETest, TheListPagesWithAnOlderLinkAndFitsAPhone) {
  Start();
  // One report each of matches 1-1-1 to 1-1-105, fields 1-1 to 1-5.
  for (int num = 1; num <= kListedMatches; ++num) {
    DatagramParts parts;
    parts.field_set_id = 1;
    parts.field_id = static_cast<uint8_t>(1 + num % 5);
    parts.match_num = static_cast<uint16_t>(num);
    ASSERT_TRUE(sender_.Send(MakeDatagram(parts, EncodeReport(MatchReport(0)))));
  }
  ASSERT_TRUE(WaitUntil(
      [] { return Get("/api/matches?limit=1000").body.find("\"num\":1,") != std::string::npos; }));

  const std::string base = "http://127.0.0.1:" + std::to_string(kHttpPort);
  BrowserWindow phone;
  phone.width = 390;
  phone.height = 844;
  const auto dump = [&](const std::string& url, const std::string& name) {
    const std::string path = dir_.File(name + ".html");
    EXPECT_EQ(RunWithTimeout(Chromium(dir_.File("profile-" + name), "--dump-dom", url, phone), path,
                             kBrowserTimeout),
              0);
    return ReadFile(path);
  };
  const auto rows = [](const std::string& dom) {
    const std::regex row("<td><a href=\"/matches/1-1-\\d+\">Timeline</a>");
    return std::distance(std::sregex_iterator(dom.begin(), dom.end(), row), std::sregex_iterator());
  };
  const std::string first = dump(base + "/matches/", "first");
  EXPECT_EQ(rows(first), 100);
  EXPECT_NE(first.find("<label class=\"form-label mb-0\" for=\"field\">Field</label>"),
            std::string::npos);
  std::smatch older;
  ASSERT_TRUE(std::regex_search(first, older, std::regex("href=\"(/matches/\\?before=\\d+)\"")))
      << first;
  const std::string second = dump(base + older[1].str(), "older");
  EXPECT_EQ(rows(second), kListedMatches - 100);
  EXPECT_NE(second.find("href=\"/matches/1-1-1\""), std::string::npos);
  EXPECT_EQ(second.find(">Older</a>"), std::string::npos);
  const std::string field = dump(base + "/matches/?field=1-2", "field");
  EXPECT_EQ(rows(field), kListedMatches / 5);

  // The page as a phone shows it; the file stays in the build folder for a
  // person to look at.
  const std::filesystem::path shot_path = std::string(kScreenshotDir) + "/match_list_phone.png";
  std::filesystem::remove(shot_path);
  ASSERT_EQ(RunWithTimeout(Chromium(dir_.File("profile-shot"), "--screenshot=" + shot_path.string(),
                                    base + "/matches/", phone),
                           dir_.File("shot.txt"), kBrowserTimeout),
            0);
  ASSERT_TRUE(std::filesystem::exists(shot_path)) << "the browser wrote no screenshot";
  EXPECT_EQ(ReadPng(shot_path).width, phone.width);
}

}  // namespace
}  // namespace kestrand::e2e

namespace kestrand::e2e {
namespace {

// A GELF message from the field PC stamped `offset` from now.
std::string StampedGelf(int level, const std::string& message,
                        std::chrono::seconds offset = std::chrono::seconds(0)) {
  const double stamp =
      std::chrono::duration<double>((std::chrono::system_clock::now() + offset).time_since_epoch())
          .count();
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", stamp);
  return R"({"version":"1.1","host":"field-pc","short_message":")" + message + R"(","timestamp":)" +
         text + R"(,"level":)" + std::to_string(level) + R"(,"_app":"scoring","_clientID":"c1"})";
}

size_t Matches(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  return static_cast<size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

TEST_F(MatchPagesE2ETest, ATimelineShowsAndMarksTheErrorLogRowsOfItsWindow) {
  Start();
  testlib::UdpSender gelf(kGelfPort);
  ASSERT_TRUE(gelf.Send(StampedGelf(3, "an hour before the match", -std::chrono::hours(1))));
  SendMatch(5, 2, [&gelf](int report) {
    if (report == 5) {
      ASSERT_TRUE(gelf.Send(StampedGelf(3, "field 1-2 radio fault")));
      ASSERT_TRUE(gelf.Send(StampedGelf(6, "match 1-1-5 running")));
    }
  });
  ASSERT_TRUE(WaitUntil(
      [] { return Get("/api/logs").body.find("match 1-1-5 running") != std::string::npos; }));

  const std::string url = "http://127.0.0.1:" + std::to_string(kHttpPort) + "/matches/1-1-5";
  BrowserWindow window;
  window.height = 2200;
  window.flags = {"--virtual-time-budget=5000", "--run-all-compositor-stages-before-draw"};
  const std::string dom_path = dir_.File("dom.html");
  ASSERT_EQ(RunWithTimeout(Chromium(dir_.File("profile-dom"), "--dump-dom", url, window), dom_path,
                           kBrowserTimeout),
            0);
  const std::string dom = ReadFile(dom_path);
  ASSERT_NE(dom.find("</html>"), std::string::npos) << dom;
  // The section: the error row highlighted, the other row plain, the row of
  // an hour before left out, and the link to the log viewer's same window.
  EXPECT_NE(dom.find(">Application log during this match</h2>"), std::string::npos) << dom;
  EXPECT_EQ(
      Matches(
          dom,
          R"re(<tr data-id="\d+" class="log-alert"><td class="log-time">[^<]+</td><td>err</td><td>field-pc</td><td>scoring</td><td>c1</td><td class="log-message">field 1-2 radio fault</td>)re"),
      1u)
      << dom;
  EXPECT_EQ(Matches(dom, R"re(<tr data-id="\d+"><td class="log-time">[^<]+</td><td>info</td>)re"),
            1u);
  EXPECT_EQ(dom.find("an hour before the match"), std::string::npos);
  EXPECT_EQ(
      Matches(
          dom,
          R"re(id="match-logs-open" href="/logs/\?since=[-0-9]+%20[:.0-9]+&amp;until=[-0-9]+%20[:.0-9]+&amp;before=\d+")re"),
      1u)
      << dom;
  // A marker on each of the four charts, its tooltip the row's message.
  EXPECT_NE(dom.find("data-log-marks-drawn=\"1\""), std::string::npos);
  EXPECT_EQ(
      Matches(
          dom,
          R"re(<div class="log-mark" title="[^"]*err field-pc scoring: field 1-2 radio fault" data-id="\d+" style="left: [0-9.]+px;">)re"),
      4u)
      << dom;
  EXPECT_EQ(dom.find("could not be"), std::string::npos);

  // The picture: the markers' colour down the charts and the error row's
  // highlight under them. The file stays in the build folder.
  const std::filesystem::path shot_path = std::string(kScreenshotDir) + "/match_timeline_logs.png";
  std::filesystem::remove(shot_path);
  ASSERT_EQ(RunWithTimeout(Chromium(dir_.File("profile-shot"), "--screenshot=" + shot_path.string(),
                                    url, window),
                           dir_.File("shot.txt"), kBrowserTimeout),
            0);
  const Image shot = ReadPng(shot_path.string());
  ASSERT_EQ(shot.height, window.height);
  const Extent marks = FindColour(shot, 0x6F, 0x42, 0xC1);
  EXPECT_GT(marks.pixels, 400u);
  EXPECT_GT(marks.max_y - marks.min_y, shot.height / 3) << "marks on the charts from top to bottom";
  EXPECT_GT(FindColour(Rows(shot, marks.max_y, shot.height), 0xF8, 0xD7, 0xDA).pixels, 1000u)
      << "the error row highlighted in the log section under the charts";
}

}  // namespace
}  // namespace kestrand::e2e
