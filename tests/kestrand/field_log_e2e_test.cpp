// End-to-end tests of the field communication log in the kestrand binary:
// datagrams to the field port, pages and exports on the HTTP port, rows in
// k4.log, and one field page as headless Chromium renders it. Each test runs
// in a network namespace of its own (in_netns.sh), so the fixed ports are
// free.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kestrand/db/database.h"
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
using testlib::UdpSender;
using testlib::WaitUntil;

// Regex source, not literal text: tests join it with the message they expect. It ends with the
// space that separates date and message.
const std::string kDatePrefix = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";

// The form content type is sent just when there is a body, so a plain GET carries none.
testlib::Reply Fetch(const std::string& method, const std::string& target,
                     const std::string& body = "") {
  return testlib::Fetch(kHttpPort, method, target, body,
                        body.empty() ? "" : "application/x-www-form-urlencoded");
}

// Opens a loopback connection and closes it without sending a request. A refused connection gives
// false, which lets Start poll this until the server listens.
bool HttpAnswers() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kHttpPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  close(fd);
  return connected;
}

// Failures after the open come back as -1, which equals no count a test waits for, so a poll
// simply tries again. The database is declared first and therefore outlives the connection and
// statement that use it.
int64_t CountRows(const std::string& path) {
  auto database = std::move(db::Database::Open(path)).value();
  Result<db::Connection> c = database->Acquire();
  if (!c.ok()) return -1;
  Result<db::Statement> s = c->Prepare("SELECT count(*) FROM k4comm");
  if (!s.ok() || !s->Next().ok()) return -1;
  return s->ColumnInt64(0);
}

// Text longer than the fixed-size name is cut, and bytes beyond a shorter text keep the value they
// had.
void SetName(k4field::TeamName& name, const std::string& text) {
  std::copy_n(text.begin(), std::min(text.size(), name.bytes.size()), name.bytes.begin());
}

// A report whose teams each show something a person can check.
k4field::SystemStatus BrowserReport() {
  k4field::SystemStatus s;
  SetName(s.TeamStatus[0].TeamName, "1234A");
  s.TeamStatus[0].BatteryLevel = 87;
  // Three bits are set; the browser test expects them on the page as "[Connected Zarnnet
  // ProgramValid]".
  s.TeamStatus[0].Status = k4field::TeamStatusFlags(0x0007);
  s.TeamStatus[1].TeamName.bytes[1] = 'x';  // first byte 0: "(blank)"
  // Markup in a name: the browser test expects it escaped as &lt;b&gt;99 and never as a real tag.
  SetName(s.TeamStatus[2].TeamName, "<b>99");
  // 0xC4 is 196, which as a signed byte is 196 - 256 = -60, the number the page must show.
  s.TeamStatus[2].RadioRSSI = static_cast<int8_t>(0xC4);
  s.TeamStatus[3].RadioBeta = 12;
  return s;
}

// Members are destroyed in reverse order, so the process handle goes before the temporary folder
// that holds its home and database.
class FieldLogE2ETest : public ::testing::Test {
 protected:
  testlib::Environment Env() const { return testlib::EndToEndEnvironment(dir_.File("home")); }
  // The default cache location under HOME, in contrast to the fault tests, which set
  // XDG_CACHE_HOME themselves. The first test checks that kestrand reports this same path.
  std::string K4Path() const { return dir_.File("home") + "/.cache/Brackwell/Data/k4.log"; }

  // Uses EXPECT because ASSERT needs a function returning void; after a failed start the test
  // therefore carries on with the failure recorded. The returned reference is valid until the next
  // Start, which replaces the process.
  KestrandProcess& Start() {
    process_ = std::make_unique<KestrandProcess>(kKestrandBinary, std::vector<std::string>{},
                                                 dir_.path(), Env());
    EXPECT_TRUE(process_->WaitForStderr("K4 log: ")) << process_->Stderr();
    EXPECT_TRUE(WaitUntil(HttpAnswers));
    return *process_;
  }

  // A failed ASSERT here leaves this helper, not the calling test. UDP gives no acknowledgement
  // either, so callers must poll for the stored row or the page before they check anything.
  void SendReport(uint8_t set, uint8_t id, const k4field::SystemStatus& status) {
    DatagramParts parts;
    parts.field_set_id = set;
    parts.field_id = id;
    ASSERT_TRUE(sender_.Send(MakeDatagram(parts, EncodeReport(status))));
  }

  testlib::TempDir dir_;
  std::unique_ptr<KestrandProcess> process_;
  UdpSender sender_{kFieldPort};
};

TEST_F(FieldLogE2ETest, FieldDatagramsReachTheDatabaseThePagesAndTheExport) {
  KestrandProcess& k = Start();
  EXPECT_TRUE(std::regex_search(k.Stderr(), std::regex(kDatePrefix + "K4 log: " + K4Path() + "\n")))
      << k.Stderr();
  SendReport(1, 2, BrowserReport());
  const uint8_t short_datagram[] = {0xAA, 0x55, 'K', '4', 12};
  ASSERT_TRUE(sender_.Send(short_datagram));
  // Waiting for the rejection first means the short datagram has been dealt with when the rows are
  // counted, so a count of exactly one shows that it added none. The row count is polled because
  // storing may finish later than receiving.
  ASSERT_TRUE(k.WaitForStdout("err: bad magic\n")) << k.Stdout();
  ASSERT_TRUE(WaitUntil([&] { return CountRows(K4Path()) == 1; }));

  const testlib::Reply index = Fetch("GET", "/fields/");
  EXPECT_EQ(index.status, 200);
  EXPECT_NE(index.body.find("href=\"/fields/1/2\""), std::string::npos);
  const testlib::Reply page = Fetch("GET", "/fields/1/2");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("1234A"), std::string::npos);
  const testlib::Reply csv =
      Fetch("POST", "/fields/matchquery", "matchRound=1&matchInstance=1&matchNum=1");
  EXPECT_EQ(csv.status, 200);
  EXPECT_EQ(csv.headers["Content-Disposition"], "inline; filename=\"Match1-1-1.csv\"");
  // The name 1234A and the battery level 87 come from team 0 of BrowserReport, so this checks one
  // report all the way from datagram to export.
  EXPECT_NE(csv.body.find(",0:00,1234A,Y,VP,,87,0,0,"), std::string::npos) << csv.body;
  EXPECT_EQ(Fetch("GET", "/fields/query").status, 200);
  EXPECT_TRUE(k.Running());
}

TEST_F(FieldLogE2ETest, ABusyFieldPortIsReportedAndThePagesServeWhatIsStored) {
  // The blocker takes the port on the IPv6 wildcard address, since the rest of the structure is
  // zero. It must be bound before Start and stay open until the checks are done, or kestrand could
  // get the port.
  const int blocker = socket(AF_INET6, SOCK_DGRAM, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(kFieldPort);
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  KestrandProcess& k = Start();
  // Standard error is read without another wait: Start returns after "K4 log: " has appeared, and
  // the pattern requires the failure line directly before it.
  EXPECT_TRUE(std::regex_search(
      k.Stderr(),
      std::regex(kDatePrefix + "K4 receiver failed: listen udp " + EveryInterface(kFieldPort) +
                 ": bind: Address already in use\n" + kDatePrefix + "K4 log: ")))
      << k.Stderr();
  EXPECT_EQ(Fetch("GET", "/fields/").status, 200);
  // Nothing was received in this fresh folder, so the export must answer 200 even for a match
  // without rows.
  EXPECT_EQ(Fetch("POST", "/fields/matchquery", "matchRound=1&matchInstance=1&matchNum=1").status,
            200);
  EXPECT_TRUE(k.Running());
  close(blocker);
}

TEST_F(FieldLogE2ETest, AFieldPageLooksRightInABrowser) {
  Start();
  // Reports are sent in an order other than that of the tabs (2/1, 1/3, 1/2), so tabs listed by
  // arrival would fail the comparison below.
  SendReport(2, 1, k4field::SystemStatus{});
  SendReport(1, 3, BrowserReport());
  SendReport(1, 2, k4field::SystemStatus{});
  // All three fields must be known before the browser loads the page; one still on its way would
  // be missing from the tabs.
  ASSERT_TRUE(WaitUntil([&] { return Fetch("GET", "/fields/1/2").status == 200; }));
  ASSERT_TRUE(WaitUntil([&] { return Fetch("GET", "/fields/1/3").status == 200; }));
  ASSERT_TRUE(WaitUntil([&] { return Fetch("GET", "/fields/2/1").status == 200; }));
  const std::string url = "http://127.0.0.1:" + std::to_string(kHttpPort) + "/fields/1/3";

  const std::string dom_path = dir_.File("dom.html");
  // Expecting 0 also rules out a timeout (-1) and a policy violation (200). Each browser run gets
  // a profile folder of its own, so no state carries over to the screenshot.
  ASSERT_EQ(RunWithTimeout(Chromium(dir_.File("profile-dom"), "--dump-dom", url), dom_path,
                           kBrowserTimeout),
            0);
  const std::string dom = ReadFile(dom_path);
  ASSERT_NE(dom.find("</html>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<title>Field Control Status</title>"), std::string::npos);
  // Tabs by field set, then field; only the shown field's tab is active.
  const std::regex tab(
      R"re(<a class="nav-link( active)?"( aria-current="page")? href="([^"]*)">([^<]*)</a>)re");
  std::vector<std::string> tabs;
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), tab); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    // Groups 1 and 2 are optional, and `matched` tells whether the attribute was there. The shown
    // field gives "/fields/1/3 Field 3 active current", the others just link and label.
    tabs.push_back(m[3].str() + " " + m[4].str() + (m[1].matched ? " active" : "") +
                   (m[2].matched ? " current" : ""));
  }
  EXPECT_EQ(tabs,
            (std::vector<std::string>{"/fields/1/2 Field 2", "/fields/1/3 Field 3 active current",
                                      "/fields/2/1 Field 1"}));
  // Four cards: red for teams 0 and 1, blue for 2 and 3, in that order.
  const std::regex header(
      R"re(class="card-header text-white" style="background-color: (#[0-9A-Fa-f]{6});")re");
  std::vector<std::string> colours;
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), header); it != std::sregex_iterator();
       ++it) {
    colours.push_back((*it)[1].str());
  }
  EXPECT_EQ(colours, (std::vector<std::string>{"#CC0000", "#CC0000", "#0000CC", "#0000CC"}));
  for (const char* text : {"<dd class=\"col-5\">1234A</dd>", "<dd class=\"col-5\">(blank)</dd>",
                           "<dd class=\"col-5\">&lt;b&gt;99</dd>", "<dd class=\"col-5\">87%</dd>",
                           "<dd class=\"col-5\">-60</dd>", "<dd class=\"col-5\">1.0.0b12</dd>",
                           "<dd class=\"col-10\">[Connected Zarnnet ProgramValid]</dd>"}) {
    EXPECT_NE(dom.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(dom.find("<b>99"), std::string::npos) << "a team name is text, not markup";

  // The screenshot shows the coloured card headers, which have a height only
  // when the stylesheet arrived: two cards per line, red above blue. The
  // file stays in the build folder for a person to look at, so the one of an
  // earlier run is removed first: only this run's browser can make it again.
  const std::filesystem::path shot_path = kScreenshotPath;
  std::filesystem::remove(shot_path);
  // File times come from a coarse clock that may lag this one a little.
  const auto shot_start = std::filesystem::file_time_type::clock::now() - 1s;
  ASSERT_EQ(
      RunWithTimeout(Chromium(dir_.File("profile-shot"), "--screenshot=" + shot_path.string(), url),
                     dir_.File("shot.txt"), kBrowserTimeout),
      0);
  ASSERT_TRUE(std::filesystem::exists(shot_path)) << "the browser wrote no screenshot";
  EXPECT_GE(std::filesystem::last_write_time(shot_path), shot_start);
  const Image shot = ReadPng(shot_path);
  // The screenshot uses the default BrowserWindow, 1280 pixels wide. An unreadable PNG has width 0
  // and stops the test here.
  ASSERT_GT(shot.width, 992) << "wide enough for the large-screen layout";
  const Extent red = FindColour(shot, 0xCC, 0, 0);
  const Extent blue = FindColour(shot, 0, 0, 0xCC);
  // These counts catch a missing colour. The order check alone would not: with no red pixels max_y
  // is -1, which lies above any blue.
  EXPECT_GT(red.pixels, 1000u);
  EXPECT_GT(blue.pixels, 1000u);
  // y grows downwards, so the lowest red pixel must still be above the highest blue one.
  EXPECT_LT(red.max_y, blue.min_y);
  for (const Extent& e : {red, blue}) {
    // Each colour must reach into both halves of the picture: at 1280 pixels wide, it starts left
    // of 640 and ends right of it.
    EXPECT_LT(e.min_x, shot.width / 2);
    EXPECT_GT(e.max_x, shot.width / 2);
  }
}

}  // namespace
}  // namespace kestrand::e2e
