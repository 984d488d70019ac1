// Slow and hostile HTTP clients: idle keep-alive connections beyond the
// connection cap, clients that send their headers one byte a second,
// clients that never read a long reply, huge headers and bodies, and path
// traversal under "/static/" and "/fields/". Throughout, a probe fetches
// pages on fresh connections: each must answer within a second, and
// nothing outside the embedded tree is ever served.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <memory>

#include "static/static_content.h"
#include "testing/temp_dir.h"
#include "testing/udp_sender.h"
#include "tests/faults/kestrand_under_test.h"
#include "tests/loadkit/field_messages.h"
#include "tests/loadkit/page_loop.h"
#include "tests/loadkit/process_stats.h"
#include "tests/loadkit/raw_http.h"
#include "tests/loadkit/stored_rows.h"
#include "tests/loadkit/udp_load.h"

namespace faults {
namespace {

using namespace std::chrono_literals;
using loadkit::HttpReply;
using loadkit::RawHttpConnection;

constexpr auto kProbePause = 50ms;
// How long an attack holds on while the probe runs.
constexpr auto kAttackHold = 3s;
// More than the server's 512 connections.
constexpr int kIdleConnections = 700;
constexpr int kSlowHeaderClients = 20;
constexpr int kSlowHeaderBytes = 6;  // one a second
// More than the server's handler threads.
constexpr int kSlowReaders = 24;
// The server counts as idle when it uses less than kQuietBusy of processor
// time in kQuietWindow.
constexpr auto kQuietWindow = 500ms;
constexpr auto kQuietBusy = 100ms;
constexpr int kSlowReaderBuffer = 4096;  // bytes of socket receive buffer
// Dump rows: their decoded dump is longer than the server buffers before it
// streams (256 KiB) and than the socket buffers on both ends hold (a few
// MiB), so a handler writing it waits on its client.
constexpr uint64_t kDumpRows = 12000;
constexpr char kLongReply[] = "/fields/query?decode=1";
constexpr auto kLongReplyDeadline = 30s;
constexpr size_t kHugeBytes = 1024 * 1024;
constexpr size_t kSendPiece = 16 * 1024;
constexpr char kSecret[] = "secret-5f2c1e-not-for-the-web";

void RaiseOwnFileLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

class HostileHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RaiseOwnFileLimit();
    std::ofstream(dir_.File("secret.txt")) << kSecret;
    std::string error;
    ASSERT_TRUE(k_.Start(error)) << error;
    testlib::UdpSender fields(kFieldPort);
    loadkit::FieldHeader report;
    report.field_set = 1;
    report.field = 1;
    ASSERT_TRUE(fields.Send(loadkit::FieldDatagram(report)));
    ASSERT_TRUE(testlib::WaitUntil([&] { return loadkit::CountRows(k_.field_db(), "k4comm") == 1; },
                                   kSettleBound));
  }

  // Starts the probe: the pages a person uses, on fresh connections.
  void StartProbe() {
    probe_ = std::make_unique<loadkit::PageLoop>(
        kHttpPort,
        std::vector<std::string>{"/fields/", "/fields/1/1", "/static/bootstrap.min.css",
                                 "/fields/matchquery"},
        kProbePause, kPageDeadline);
  }

  // Stops the probe: every fetch answered 200 within the deadline.
  void ExpectProbeAnsweredThroughout() {
    probe_->Stop();
    EXPECT_GT(probe_->Latencies().size(), 0u);
    EXPECT_EQ(probe_->failures(), 0u) << "first failures: " << Join(probe_->FailureTexts());
    EXPECT_TRUE(k_.Running()) << k_.Stderr();
  }

  static std::string Join(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& t : texts) joined += "\n  " + t;
    return joined;
  }

  testlib::TempDir dir_;
  KestrandUnderTest k_{dir_.path(), dir_.path()};
  std::unique_ptr<loadkit::PageLoop> probe_;
};

TEST_F(HostileHttpTest, IdleConnectionsBeyondTheCapLeaveRoomForOthers) {
  StartProbe();
  // Half have had a page and keep the connection open; half never send a
  // byte. Together they are more than the server holds at once.
  std::vector<std::unique_ptr<RawHttpConnection>> idle;
  std::vector<std::string> unanswered;
  for (int i = 0; i < kIdleConnections; ++i) {
    auto c = std::make_unique<RawHttpConnection>(kHttpPort);
    ASSERT_TRUE(c->connected());
    if (i % 2 == 0) {
      HttpReply reply;
      reply.error = "send failed";
      if (c->Send(loadkit::GetRequest("/fields/", true))) reply = c->ReadReply(kPageDeadline);
      if (reply.status != 200) unanswered.push_back(std::to_string(i) + ": " + reply.error);
    }
    idle.push_back(std::move(c));
  }
  EXPECT_TRUE(unanswered.empty()) << unanswered.size()
                                  << " connections got no page, first: " << unanswered.front();
  std::this_thread::sleep_for(kAttackHold);
  ExpectProbeAnsweredThroughout();
}

TEST_F(HostileHttpTest, ClientsSendingHeadersOneByteASecondHoldUpNobody) {
  StartProbe();
  std::vector<std::unique_ptr<RawHttpConnection>> slow;
  for (int i = 0; i < kSlowHeaderClients; ++i) {
    slow.push_back(std::make_unique<RawHttpConnection>(kHttpPort));
    ASSERT_TRUE(slow.back()->connected());
  }
  // The request line and the first header go out at once, then a header
  // one byte a second.
  for (auto& c : slow) {
    ASSERT_TRUE(c->Send("GET /fields/1/1 HTTP/1.1\r\nHost: localhost\r\nX-Slow: "));
  }
  for (int i = 0; i < kSlowHeaderBytes; ++i) {
    std::this_thread::sleep_for(1s);
    for (auto& c : slow) ASSERT_TRUE(c->Send("z"));
  }
  // Finished at last, each request gets its page.
  for (auto& c : slow) ASSERT_TRUE(c->Send("\r\n\r\n"));
  for (auto& c : slow) {
    const HttpReply reply = c->ReadReply(kPageDeadline);
    EXPECT_EQ(reply.status, 200) << reply.error;
    EXPECT_NE(reply.body.find("Field 1"), std::string::npos);
  }
  ExpectProbeAnsweredThroughout();
}

TEST_F(HostileHttpTest, ClientsThatNeverReadALongReplyHoldUpNobody) {
  // Match 1-1-1 gets enough rows that its dump streams.
  loadkit::PacedSender reports(
      kFieldPort, 10000,
      [](uint64_t i) {
        loadkit::FieldHeader h;
        h.field_set = 1;
        h.field = 2;
        h.match_num = 1;
        h.dir = i % 2 == 0 ? loadkit::kReportDir : loadkit::kOtherDir;
        return std::vector{loadkit::FieldDatagram(h)};
      },
      kDumpRows);
  reports.Join();
  ASSERT_TRUE(testlib::WaitUntil(
      [&] {
        return loadkit::CountRows(k_.field_db(), "k4comm") == static_cast<int64_t>(kDumpRows) + 1;
      },
      kSettleBound));

  std::vector<std::unique_ptr<RawHttpConnection>> readers;
  for (int i = 0; i < kSlowReaders; ++i) {
    readers.push_back(std::make_unique<RawHttpConnection>(kHttpPort, kSlowReaderBuffer));
    ASSERT_TRUE(readers.back()->connected());
    ASSERT_TRUE(readers.back()->Send(loadkit::GetRequest(kLongReply)));
  }
  // Once their replies have filled the sockets, the server does nothing but
  // wait on those clients: then nobody else may have to wait.
  ASSERT_TRUE(loadkit::WaitUntilQuiet(k_.pid(), kQuietWindow, kQuietBusy, kSettleBound));
  StartProbe();
  std::this_thread::sleep_for(kAttackHold);
  ExpectProbeAnsweredThroughout();

  // Read at last, each dump is whole.
  RawHttpConnection reader(kHttpPort);
  ASSERT_TRUE(reader.Send(loadkit::GetRequest(kLongReply)));
  const HttpReply whole = reader.ReadReply(kLongReplyDeadline);
  ASSERT_EQ(whole.status, 200) << whole.error;
  EXPECT_GT(whole.body.size(), 8u * 1024 * 1024);
  for (auto& r : readers) {
    const HttpReply reply = r->ReadReply(kLongReplyDeadline);
    ASSERT_EQ(reply.status, 200) << reply.error;
    EXPECT_TRUE(reply.body == whole.body) << reply.body.size() << " bytes of " << whole.body.size();
  }
}

struct OversizedRequest {
  const char* name;
  std::string head;    // sent first
  std::string filler;  // then this, repeated, until the server answers
  int status;          // the answer
};

TEST_F(HostileHttpTest, HugeHeadersAndBodiesAreRefusedWithoutHarm) {
  const std::string post =
      "POST /fields/matchquery HTTP/1.1\r\nHost: localhost\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n";
  const OversizedRequest cases[] = {
      {"a header line of a mebibyte",
       "GET /fields/ HTTP/1.1\r\nHost: localhost\r\nX-Big: ", std::string(kSendPiece, 'a'), 431},
      {"many small headers", "GET /fields/ HTTP/1.1\r\nHost: localhost\r\n",
       "X-Many: 0123456789\r\n", 431},
      {"a request line of a mebibyte", "GET /fields/", std::string(kSendPiece, 'a'), 431},
      {"a gibibyte body announced", post + "Content-Length: 1073741824\r\n\r\n",
       std::string(kSendPiece, 'a'), 413},
      {"a chunked body without end", post + "Transfer-Encoding: chunked\r\n\r\n",
       "4000\r\n" + std::string(0x4000, 'a') + "\r\n", 413},
  };
  StartProbe();
  for (const OversizedRequest& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpConnection connection(kHttpPort);
    ASSERT_TRUE(connection.Send(c.head));
    // Stop sending once the answer is there (or the server stops reading).
    size_t sent = c.head.size();
    while (sent < kHugeBytes && connection.Send(c.filler) && !connection.Readable()) {
      sent += c.filler.size();
    }
    const HttpReply reply = connection.ReadReply(kPageDeadline);
    EXPECT_EQ(reply.status, c.status) << reply.error;
    EXPECT_TRUE(reply.closed);
  }
  ExpectProbeAnsweredThroughout();
}

// What a path traversal attempt may end in: a redirect to a clean path on
// this server, a refusal, or a page that belongs to the web interface.
void ExpectNothingOutsideTheTree(const std::string& target) {
  std::string next = target;
  for (int hop = 0; hop < 5; ++hop) {
    RawHttpConnection connection(kHttpPort);
    ASSERT_TRUE(connection.Send("GET " + next +
                                " HTTP/1.1\r\nHost: localhost\r\n"
                                "Connection: close\r\n\r\n"));
    const HttpReply reply = connection.ReadReply(kPageDeadline);
    ASSERT_NE(reply.status, 0) << next << ": " << reply.error;
    for (const char* leak : {kSecret, "root:x:0:0", "SQLite format 3"}) {
      EXPECT_EQ(reply.body.find(leak), std::string::npos) << next << " served " << leak;
    }
    if (reply.status == 301) {
      next = reply.Header("Location");
      // Only a path on this server: never "//host" or "/\host".
      ASSERT_TRUE(next.starts_with("/") && !next.starts_with("//") && !next.starts_with("/\\"))
          << target << " redirects to " << next;
      continue;
    }
    if (reply.status == 200) {
      bool embedded = false;
      for (const static_content::File& file : static_content::Files()) {
        embedded = embedded || reply.body == file.data;
      }
      // The field pages, or the home page ("/").
      const bool page = reply.body.find("Field Control Status") != std::string::npos ||
                        reply.body.find("<title>kestrand</title>") != std::string::npos;
      const bool listing = reply.body.starts_with("<pre>\n<a href=\"bootstrap.min.css\">");
      EXPECT_TRUE(embedded || page || listing)
          << target << " -> " << next << " served " << reply.body.substr(0, 200);
      return;
    }
    EXPECT_TRUE(reply.status == 400 || reply.status == 404)
        << target << " -> " << next << ": " << reply.status;
    return;
  }
  ADD_FAILURE() << target << ": redirects without end";
}

TEST_F(HostileHttpTest, PathTraversalNeverLeavesTheEmbeddedTree) {
  // The server's working folder holds secret.txt and stdout.txt; its
  // database app.log lies there too.
  const char* const prefixes[] = {"/static/", "/fields/", "/static/bootstrap.min.css/",
                                  "/fields/1/1/"};
  const char* const attacks[] = {
      "../secret.txt",
      "../../secret.txt",
      "../../../../../../etc/passwd",
      "%2e%2e/secret.txt",
      "%2E%2E/%2E%2E/etc/passwd",
      ".%2e/secret.txt",
      "..%2fsecret.txt",
      "..%2f..%2f..%2fetc%2fpasswd",
      "%2e%2e%2f%2e%2e%2fsecret.txt",
      "%252e%252e/secret.txt",
      "..\\secret.txt",
      "..\\..\\..\\etc\\passwd",
      "..%5csecret.txt",
      "%5c..%5c..%5cetc%5cpasswd",
      "//etc/passwd",
      "//secret.txt",
      "/%2e%2e/secret.txt",
      "./../app.log",
      "..;/secret.txt",
      "%00../secret.txt",
      "secret.txt%00.css",
      "....//....//etc/passwd",
      "%c0%ae%c0%ae/secret.txt",
      "..%c0%afsecret.txt",
      "stdout.txt",
      "app.log",
  };
  StartProbe();
  for (const char* prefix : prefixes) {
    for (const char* attack : attacks) ExpectNothingOutsideTheTree(std::string(prefix) + attack);
  }
  // Absolute and other request-target forms.
  for (const char* target :
       {"http://localhost/static/../secret.txt", "http://localhost/../../etc/passwd", "/static/..",
        "/fields/..", "/../secret.txt", "/secret.txt", "/app.log", "/%2e%2e/etc/passwd"}) {
    ExpectNothingOutsideTheTree(target);
  }
  ExpectProbeAnsweredThroughout();
}

}  // namespace
}  // namespace faults
