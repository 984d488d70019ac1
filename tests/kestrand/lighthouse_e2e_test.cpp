// Lighthouse over every page of the kestrand binary: field reports of a
// match and application log messages give each page real content, then
// lighthouse/audit.mjs audits the pages in one Debian chromium and this
// test judges each accessibility and best-practices audit by its id (and
// csp-xss by its findings' severity). The specified pages keep their text
// and headers, so the audits they fail because of it are listed in the
// README's table, which this test reads: a listed audit must still fail,
// any other must pass. The test runs in a network namespace of its own
// (in_netns.sh), so the fixed ports are free.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/ports.h"
#include "testing/http_client.h"
#include "testing/kestrand_process.h"
#include "testing/process_environment.h"
#include "testing/temp_dir.h"
#include "testing/udp_sender.h"
#include "testing/wait.h"
#include "tests/kestrand/e2e_paths.h"
#include "tests/kestrand/line_child.h"

namespace kestrand::e2e {
namespace {

using namespace std::chrono_literals;
using k4fieldlog::testkit::DatagramParts;
using k4fieldlog::testkit::EncodeReport;
using k4fieldlog::testkit::MakeDatagram;
using k4fieldlog::testkit::Name;
using testlib::KestrandProcess;
using testlib::ReadFile;
using testlib::WaitUntil;

// Eleven pages, each loaded about three times by Lighthouse, on a loaded
// 2-core machine; the three that hold an event stream open wait out the
// script's load limit.
constexpr auto kAuditTimeout = 400s;
constexpr double kTimelineLayoutShiftCeiling = 0.1;
// The README's table of the audits the field log's own pages fail.
constexpr char kExceptionsHeading[] = "#### Lighthouse audits the field log's own pages fail";

// A search of the log viewer that matches rows, so its page is audited with
// the histogram drawn.
constexpr char kLogsSearch[] = "/logs/?host=field-pc&level=4&q=345";
constexpr char kLogsSearchHistogram[] = "/api/logs/histogram?host=field-pc&level=4&q=345";

struct AuditedPage {
  std::string name;    // as the README's table names it
  std::string target;  // what is audited
  bool fixed_text;     // its text is fixed: only it may have exceptions
};

const std::vector<AuditedPage>& Pages() {
  static const std::vector<AuditedPage> pages = {
      {"/", "/", false},
      {"/live/", "/live/", false},
      {"/fields/", "/fields/", true},
      {"/fields/S/F", "/fields/1/2", true},
      {"/fields/matchquery", "/fields/matchquery", true},
      {"/matches/", "/matches/", false},
      {"/matches/<name>", "/matches/1-1-5", false},
      {"/teams/", "/teams/", false},
      {"/teams/<team>", "/teams/3456C", false},
      {"/incidents/", "/incidents/", false},
      {"/logs/", std::string(kLogsSearch), false},
  };
  return pages;
}

// One line of audit.mjs, split at its tabs.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

std::string Trim(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The (page, audit id) rows of the table under kExceptionsHeading in the
// README: | page | audit id | why |, header and rule rows left out;
// nothing when the README or the heading cannot be found.
using Exceptions = std::set<std::pair<std::string, std::string>>;
std::optional<Exceptions> ReadExceptions(const std::string& readme) {
  Exceptions rows;
  std::ifstream in(readme);
  bool under_heading = false, in_table = false;
  int table_row = 0;
  for (std::string line; std::getline(in, line);) {
    if (line == kExceptionsHeading) {
      under_heading = true;
      continue;
    }
    if (!under_heading) continue;
    if (line.rfind("|", 0) != 0) {
      if (in_table) break;  // the table ended
      continue;
    }
    in_table = true;
    if (table_row++ < 2) continue;  // its header and the rule under it
    std::vector<std::string> cells;
    std::istringstream cells_in(line.substr(1));
    for (std::string cell; std::getline(cells_in, cell, '|');) cells.push_back(Trim(cell));
    if (cells.size() >= 2) rows.emplace(cells[0], cells[1]);
  }
  if (!under_heading) return std::nullopt;
  return rows;
}

// Report `i` of match 1-1-5 on field 1-2: four teams in driver control,
// the third without its link in reports 4 to 6, so the timeline has a loss
// to show.
k4field::SystemStatus MatchReport(int i) {
  k4field::SystemStatus s;
  const char* names[] = {"1234A", "2345B", "3456C", "4567D"};
  for (size_t t = 0; t < 4; ++t) {
    k4field::TeamStatus& team = s.TeamStatus[t];
    team.TeamName = Name(names[t]);
    const bool lost = t == 2 && i >= 4 && i < 7;
    team.Status = k4field::TeamStatusFlags(lost ? 0x0000 : 0x0001);  // Connected
    team.FieldBits = k4field::FieldBits(i < 2 ? 0x10 : 0x20);        // autonomous, then driver
    team.BatteryLevel = static_cast<uint8_t>(lost ? 0 : 90 - 10 * t);
    team.RadioQuality = static_cast<uint8_t>(lost ? 0 : 200);
    team.RadioRSSI = static_cast<int8_t>(lost ? 0 : -60);
  }
  s.FieldMatchTimer = static_cast<uint32_t>(i * 100);
  return s;
}

// Stamped now, so the match's timeline shows the rows in its log section.
std::string Gelf(const std::string& host, int level, const std::string& message) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::string stamp =
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() / 1000.0);
  return R"({"version":"1.1","host":")" + host + R"(","short_message":")" + message +
         R"(","timestamp":)" + stamp + R"(,"level":)" + std::to_string(level) +
         R"(,"_app":"scoring","_clientID":"c1","_file":"match.cpp","_line":42})";
}

testlib::Reply Get(const std::string& target) { return testlib::Fetch(kHttpPort, "GET", target); }

// What audit.mjs printed about one page.
struct PageResult {
  struct Audit {
    std::string mode;
    std::string score;
    std::string elements;  // how many it lists against the page
    std::string severe;    // how many of its findings are of High severity
    std::string what_failed;
  };
  std::map<std::string, Audit> audits;         // by id
  std::map<std::string, std::string> scores;   // category id -> 0..1
  std::map<std::string, std::string> metrics;  // audit id -> value
  std::vector<std::string> warnings;
};

// Passed, or an audit that gives no verdict here; but an audit that lists
// elements against the page fails whatever its mode (Lighthouse 12 scores
// landmark-one-main and bypass as informative, yet names what breaks them),
// and so does one with a finding of High severity (csp-xss is informative
// too, yet rates what it finds: "No CSP found in enforcement mode" is High).
bool Passes(const PageResult::Audit& audit) {
  if (audit.elements != "0" || audit.severe != "0") return false;
  return audit.score == "1" || audit.mode == "notApplicable" || audit.mode == "informative" ||
         audit.mode == "manual";
}

class LighthouseE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    const testlib::Environment env = testlib::EndToEndEnvironment(dir_.File("home"));
    process_ = std::make_unique<KestrandProcess>(
        kKestrandBinary, std::vector<std::string>{"-file", dir_.File("app.log")}, dir_.path(), env);
    ASSERT_TRUE(process_->WaitForStderr("K4 log: ")) << process_->Stderr();
    ASSERT_TRUE(WaitUntil([] { return Get("/api/matches").status == 200; }));
  }

  // A match with a timeline on field 1-2, 100 ms between reports so its
  // times spread over a second, and log rows on either side of the filter.
  void SendContent() {
    DatagramParts parts;
    parts.field_set_id = 1;
    parts.field_id = 2;
    parts.match_num = 5;
    constexpr int kReports = 12;
    for (int i = 0; i < kReports; ++i) {
      ASSERT_TRUE(fields_.Send(MakeDatagram(parts, EncodeReport(MatchReport(i)))));
      std::this_thread::sleep_for(100ms);
    }
    // Then Blue 2 loses its link and does not get it back, so the wall is
    // audited with an incident going on in its strip (beside Blue 1's
    // ended one).
    k4field::SystemStatus lost = MatchReport(kReports - 1);
    lost.TeamStatus[3].Status = k4field::TeamStatusFlags(0x0000);
    ASSERT_TRUE(fields_.Send(MakeDatagram(parts, EncodeReport(lost))));
    for (const auto& [host, level, message] :
         std::vector<std::tuple<std::string, int, std::string>>{
             {"field-pc", 2, "field 1-2 lost its radio"},
             {"field-pc", 3, "motor fault on 3456C"},
             {"field-pc", 4, "battery low on 2345B"},
             {"field-pc", 6, "match 1-1-5 started"},
             {"audio-pc", 3, "amp fault"}}) {
      ASSERT_TRUE(gelf_.Send(Gelf(host, level, message)));
    }
    ASSERT_TRUE(WaitUntil([] {
      return Get("/api/matches").body.find("\"reports\":" + std::to_string(kReports + 1)) !=
                 std::string::npos &&
             Get("/api/logs?host=field-pc").body.find("match 1-1-5 started") != std::string::npos &&
             Get("/api/incidents?ongoing=1").body.find(R"("kind":"linkLost")") != std::string::npos;
    })) << Get("/api/matches").body
        << Get("/api/incidents").body;
    // The search's histogram has its bars and no note of rows left out.
    ASSERT_TRUE(WaitUntil([] {
      const std::string body = Get(kLogsSearchHistogram).body;
      return body.find("\"unindexedRows\":0") != std::string::npos &&
             body.find("\"counts\":[") != std::string::npos &&
             body.find("\"counts\":[]") == std::string::npos;
    })) << Get(kLogsSearchHistogram).body;
  }

  // Runs audit.mjs over every page; what it printed, by page name.
  std::map<std::string, PageResult> Audit() {
    std::map<std::string, std::string> name_of;
    std::vector<std::string> args = {"node", kLighthouseScript, kLighthouseReportDir};
    for (const AuditedPage& page : Pages()) {
      name_of[page.target] = page.name;
      args.push_back("http://127.0.0.1:" + std::to_string(kHttpPort) + page.target);
    }
    const std::string errors = dir_.File("audit-stderr.txt");
    LineChild script(args, errors);
    std::map<std::string, PageResult> results;
    const testlib::Clock::time_point deadline = testlib::Clock::now() + kAuditTimeout;
    while (!script.closed() && testlib::Clock::now() < deadline) {
      const std::optional<std::string> line = script.ReadLine(1000ms);
      if (!line) continue;
      const std::vector<std::string> f = Fields(*line);
      if (f.size() < 3 || !name_of.count(f[1])) {
        ADD_FAILURE() << "audit.mjs printed an unknown line: " << *line;
        continue;
      }
      PageResult& page = results[name_of[f[1]]];
      if (f[0] == "audit" && f.size() >= 7) {
        page.audits[f[2]] = {f[3], f[4], f[5], f[6], f.size() > 7 ? f[7] : ""};
      } else if (f[0] == "category" && f.size() == 4) {
        page.scores[f[2]] = f[3];
      } else if (f[0] == "metric" && f.size() == 4) {
        page.metrics[f[2]] = f[3];
      } else if (f[0] == "warning") {
        page.warnings.push_back(f[2]);
      } else {
        ADD_FAILURE() << "audit.mjs printed an unknown line: " << *line;
      }
    }
    EXPECT_EQ(script.WaitExit(10s), 0) << "audit.mjs did not finish within "
                                       << kAuditTimeout.count() << " s: " << ReadFile(errors);
    return results;
  }

  testlib::TempDir dir_;
  std::unique_ptr<KestrandProcess> process_;
  testlib::UdpSender fields_{kFieldPort};
  testlib::UdpSender gelf_{kGelfPort};
};

TEST_F(LighthouseE2ETest, EveryPagePassesAccessibilityAndBestPractices) {
  const std::optional<Exceptions> listed_exceptions = ReadExceptions(kReadmePath);
  ASSERT_TRUE(listed_exceptions) << "no \"" << kExceptionsHeading << "\" in " << kReadmePath;
  const Exceptions& exceptions = *listed_exceptions;
  for (const auto& [page, id] : exceptions) {
    const auto listed = std::find_if(Pages().begin(), Pages().end(),
                                     [&](const AuditedPage& p) { return p.name == page; });
    EXPECT_TRUE(listed != Pages().end() && listed->fixed_text)
        << "the README lists " << id << " for " << page
        << ", whose text is not fixed: fix the page instead";
  }
  SendContent();
  const std::map<std::string, PageResult> results = Audit();

  for (const AuditedPage& page : Pages()) {
    const auto found = results.find(page.name);
    if (found == results.end()) {
      ADD_FAILURE() << page.name << " (" << page.target << "): not audited";
      continue;
    }
    const PageResult& result = found->second;
    for (const char* category : {"accessibility", "best-practices"}) {
      EXPECT_TRUE(result.scores.count(category)) << page.name << ": no " << category << " score";
    }
    EXPECT_FALSE(result.audits.empty()) << page.name << ": no audits";
    for (const auto& [listed_page, id] : exceptions) {
      EXPECT_TRUE(listed_page != page.name || result.audits.count(id))
          << "the README lists " << id << " for " << page.name
          << ", but Lighthouse has no such audit in the two categories";
    }
    for (const auto& [id, audit] : result.audits) {
      if (exceptions.count({page.name, id})) {
        EXPECT_FALSE(Passes(audit)) << page.name << " (" << page.target << "): " << id
                                    << " passes now: remove its row from the README's table";
      } else {
        EXPECT_TRUE(Passes(audit))
            << page.name << " (" << page.target << "): " << id << " fails (" << audit.mode
            << ", score " << audit.score << ", " << audit.elements << " elements, " << audit.severe
            << " of High severity): " << audit.what_failed;
      }
    }
  }

  const auto timeline = results.find("/matches/<name>");
  ASSERT_TRUE(timeline != results.end());
  const auto shift = timeline->second.metrics.find("cumulative-layout-shift");
  ASSERT_TRUE(shift != timeline->second.metrics.end() && shift->second != "none")
      << "the timeline has no layout shift figure";
  EXPECT_LT(std::stod(shift->second), kTimelineLayoutShiftCeiling)
      << "the timeline's cumulative layout shift";

  // The scores for the benchmark notes (bench/pages/README.md); only the
  // audits above are asserted.
  std::cout << "page\tperformance\taccessibility\tbest-practices\tlayout shift\n";
  for (const AuditedPage& page : Pages()) {
    const auto found = results.find(page.name);
    if (found == results.end()) continue;
    const PageResult& r = found->second;
    auto score = [&](const std::string& id) {
      const auto s = r.scores.find(id);
      return s == r.scores.end() || s->second == "none"
                 ? std::string("-")
                 : std::to_string(static_cast<int>(std::stod(s->second) * 100 + 0.5));
    };
    const auto cls = r.metrics.find("cumulative-layout-shift");
    std::cout << page.target << "\t" << score("performance") << "\t" << score("accessibility")
              << "\t" << score("best-practices") << "\t"
              << (cls == r.metrics.end() ? "-" : cls->second) << "\n";
    for (const std::string& warning : r.warnings) {
      std::cout << "  " << page.target << ": " << warning << "\n";
    }
  }
  EXPECT_TRUE(process_->Running());
}

}  // namespace
}  // namespace kestrand::e2e
