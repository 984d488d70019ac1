// A backlog of log searches holds up nobody else: 32 searches of the
// application log that match nothing, each reading until its time budget
// (they read one at a time, so the last ends seconds after the first), and
// meanwhile the match data export, the field page and the match list. Each of
// those must be answered while most searches still wait for their turn.
//
// The log's rows sit at both ends of the rowid range with nothing between,
// so a search walks rowid windows for its whole budget although the file is
// tiny.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kestrand/logs/testing/log_table.h"
#include "testing/temp_dir.h"
#include "testing/udp_sender.h"
#include "tests/faults/kestrand_under_test.h"
#include "tests/loadkit/field_messages.h"
#include "tests/loadkit/raw_http.h"
#include "tests/loadkit/stored_rows.h"

namespace faults {
namespace {

using namespace std::chrono_literals;
using loadkit::HttpReply;
using loadkit::RawHttpConnection;
using Clock = std::chrono::steady_clock;

// More than the server's 16 handler threads, twice over.
constexpr int kSearches = 32;
constexpr char kSearchTarget[] = "/api/logs?q=never-logged";
constexpr int kSeededRows = 100;
// Where the newest seeded row is moved: far more rowids than a search walks
// in its budget lie between it and the others.
constexpr int64_t kFarRowid = int64_t{1} << 62;
// Searches run one after another: the whole backlog takes kSearches times
// the budget, and far longer on a loaded machine.
constexpr auto kSearchReplyDeadline = 120s;
// The answers that must not wait for the searches come before this many
// searches have ended (a quarter of the backlog: seconds of margin).
constexpr int kSearchesEndedAtMost = kSearches / 4;

// The match the field report belongs to (loadkit's default header).
constexpr char kExportForm[] = "matchRound=1&matchInstance=1&matchNum=1";

std::string PostForm(std::string_view target, std::string_view form) {
  return std::string("POST ") + std::string(target) +
         " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(form.size()) + "\r\n\r\n" + std::string(form);
}

// A reply and the moment it was whole.
struct Timed {
  HttpReply reply;
  Clock::time_point done;
};

Timed Exchange(const std::string& request) {
  RawHttpConnection connection(kHttpPort);
  Timed timed;
  if (!connection.Send(request)) {
    timed.reply.error = "send failed";
  } else {
    timed.reply = connection.ReadReply(
        std::chrono::duration_cast<std::chrono::milliseconds>(kSearchReplyDeadline));
  }
  timed.done = Clock::now();
  return timed;
}

class SearchBacklogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.InsertSamples(1, kSeededRows);
    db::Connection writer = std::move(table_.writer().Acquire()).value();
    ASSERT_TRUE(writer
                    .Exec("UPDATE logs SET rowid = " + std::to_string(kFarRowid) +
                          " WHERE rowid = " + std::to_string(kSeededRows))
                    .ok());
    std::string error;
    ASSERT_TRUE(k_.Start(error)) << error;
    ASSERT_EQ(k_.app_db(), table_.path()) << "kestrand reads the seeded log";

    testlib::UdpSender fields(kFieldPort);
    ASSERT_TRUE(
        fields.Send(loadkit::FieldDatagram(loadkit::FieldHeader{.field_set = 1, .field = 1})));
    ASSERT_TRUE(testlib::WaitUntil([&] { return loadkit::CountRows(k_.field_db(), "k4comm") == 1; },
                                   kSettleBound));
  }

  testlib::TempDir dir_;
  logs::testkit::LogTable table_;
  KestrandUnderTest k_{dir_.path(), std::filesystem::path(table_.path()).parent_path()};
};

TEST_F(SearchBacklogTest, ExportsAndPagesAreAnsweredWhileSearchesWait) {
  std::vector<Timed> searches(kSearches);
  std::latch sent(kSearches);
  std::vector<std::thread> searching;
  for (int i = 0; i < kSearches; ++i) {
    searching.emplace_back([&, i] {
      RawHttpConnection connection(kHttpPort);
      const bool ok = connection.Send(loadkit::GetRequest(kSearchTarget));
      sent.count_down();
      if (!ok) {
        searches[i].reply.error = "send failed";
      } else {
        searches[i].reply = connection.ReadReply(
            std::chrono::duration_cast<std::chrono::milliseconds>(kSearchReplyDeadline));
      }
      searches[i].done = Clock::now();
    });
  }
  sent.wait();

  struct Other {
    std::string name;
    std::string request;
    std::string expected;  // a piece of the head and body
    Timed timed{};
  };
  std::vector<Other> others = {
      {"match export", PostForm("/fields/matchquery", kExportForm), "Match1-1-1.csv"},
      {"field page", loadkit::GetRequest("/fields/"), "Field 1-1 Status"},
      {"match list", loadkit::GetRequest("/matches/"), "/matches/1-1-1.csv"},
  };
  for (Other& other : others) other.timed = Exchange(other.request);
  for (std::thread& t : searching) t.join();

  std::vector<Clock::time_point> ended;
  for (const Timed& search : searches) {
    ASSERT_EQ(search.reply.status, 200) << search.reply.error;
    // Each search read until its budget ran out: it held the search turn.
    EXPECT_NE(search.reply.body.find("\"complete\":false"), std::string::npos) << search.reply.body;
    ended.push_back(search.done);
  }
  std::sort(ended.begin(), ended.end());
  for (const Other& other : others) {
    EXPECT_EQ(other.timed.reply.status, 200) << other.name << ": " << other.timed.reply.error;
    const std::string text = other.timed.reply.head + other.timed.reply.body;
    EXPECT_NE(text.find(other.expected), std::string::npos) << other.name << ": " << text;
    const auto searches_before =
        std::lower_bound(ended.begin(), ended.end(), other.timed.done) - ended.begin();
    EXPECT_LT(other.timed.done, ended.back()) << other.name << " waited for every search";
    EXPECT_LE(searches_before, kSearchesEndedAtMost)
        << other.name << " answered after " << searches_before << " of " << kSearches
        << " searches had ended";
  }
  EXPECT_TRUE(k_.Running()) << k_.Stderr();
}

}  // namespace
}  // namespace faults
