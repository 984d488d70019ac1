// A flood on the field port from the LAN: a million datagrams, each with a
// match identity of its own, sent as fast as the receive buffer takes them,
// while ten clients page through the match list. Every datagram is stored,
// kestrand's resident memory stays under the bound its README states, the
// pages answer throughout, the tournament's matches keep their place in the
// list, and a match's export is still what a read of the whole table gives.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kestrand/db/database.h"
#include "kestrand/k4fieldlog/database_rows.h"
#include "kestrand/k4fieldlog/matchquery.h"
#include "kestrand/k4fieldlog/testing/recording_response.h"
#include "testing/buffer_paced_sender.h"
#include "testing/temp_dir.h"
#include "tests/faults/kestrand_under_test.h"
#include "tests/loadkit/field_messages.h"
#include "tests/loadkit/process_stats.h"
#include "tests/loadkit/raw_http.h"
#include "tests/loadkit/stored_rows.h"

namespace faults {
namespace {

// The bound the README states for kestrand's resident memory under any input.
constexpr int64_t kMemoryBoundKiB = 256 * 1024;
// The receive buffer kestrand asks for; it says so when it got less.
constexpr int kAskedReceiveBuffer = 16 * 1024 * 1024;

constexpr uint64_t kFloodDatagrams = 1000000;
constexpr uint8_t kFloodRound = 7;
// The tournament: matches 2-1-1 to 2-1-10, each on a field of its own.
constexpr uint8_t kTournamentRound = 2;
constexpr uint16_t kTournamentMatches = 10;
constexpr uint64_t kTournamentRows = 300;  // a match's rows before the flood
constexpr int kPagers = 10;
constexpr int kPagesPerWalk = 3;  // each pager follows `next` this far, then starts over
constexpr auto kPageBound = std::chrono::seconds(5);

// Distinct identities for i below 2^24: instance and number from its bits.
loadkit::FieldHeader FloodHeader(uint64_t i) {
  loadkit::FieldHeader h;
  h.field_set = 9;
  h.field = static_cast<uint8_t>(i % 8);
  h.match_round = kFloodRound;
  h.match_instance = static_cast<uint8_t>(i >> 16);
  h.match_num = static_cast<uint16_t>(i);
  h.dir = i % 4 == 3 ? loadkit::kOtherDir : loadkit::kReportDir;
  return h;
}

loadkit::FieldHeader TournamentHeader(uint64_t i) {
  loadkit::FieldHeader h;
  h.field_set = 1;
  h.field = static_cast<uint8_t>(1 + i % kTournamentMatches);
  h.match_round = kTournamentRound;
  h.match_num = static_cast<uint16_t>(1 + i % kTournamentMatches);
  h.dir = i / kTournamentMatches % 5 == 4 ? loadkit::kOtherDir : loadkit::kReportDir;
  return h;
}

// The granted receive buffer, from kestrand's diagnostic when it got less.
int ReceiveBuffer(const KestrandUnderTest& k) {
  const std::string text = k.Stderr();
  const std::string prefix = "K4 receive buffer: ";
  const size_t at = text.find(prefix);
  return at == std::string::npos ? kAskedReceiveBuffer : std::stoi(text.substr(at + prefix.size()));
}

// The `next` cursor of a list page (JSON or HTML), or empty on the last.
std::string NextCursor(const std::string& body, bool json) {
  const std::string key = json ? "\"next\":\"" : "?before=";
  const size_t at = body.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  return body.substr(start, body.find_first_not_of("-0123456789", start) - start);
}

// A client that pages through "/matches/" and "/api/matches" until told to
// stop, counting answers and failures.
class Pager {
 public:
  explicit Pager(int index) : thread_([this, index] { Run(index % 2 == 0); }) {}
  ~Pager() { Stop(); }
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  int answered() const { return answered_; }
  const std::string& failure() const { return failure_; }

 private:
  void Run(bool json) {
    const std::string path = json ? "/api/matches" : "/matches/";
    while (!stop_.load() && failure_.empty()) {
      std::string cursor;
      for (int page = 0; page < kPagesPerWalk && !stop_.load(); ++page) {
        const std::string target = cursor.empty() ? path : path + "?before=" + cursor;
        const loadkit::HttpReply reply = loadkit::FetchWithin(
            kHttpPort, target, std::chrono::duration_cast<std::chrono::milliseconds>(kPageBound));
        if (reply.status != 200) {
          failure_ = target + ": " + std::to_string(reply.status) + " " + reply.error +
                     reply.body.substr(0, 200);
          return;
        }
        ++answered_;
        cursor = NextCursor(reply.body, json);
        if (cursor.empty()) break;
      }
    }
  }

  std::atomic<bool> stop_{false};
  int answered_ = 0;
  std::string failure_;
  std::thread thread_;
};

// The export of `match` as a read of the whole table gives it.
std::string WholeTableExport(const std::string& field_db, const k4fieldlog::MatchKey& match) {
  auto database = db::Database::Open(field_db);
  EXPECT_TRUE(database.ok()) << database.error();
  if (!database.ok()) return "";
  k4fieldlog::DatabaseRowSource whole_table(**database);
  k4fieldlog::testkit::RecordingResponse response;
  k4fieldlog::ServeMatchExport(response, match, whole_table);
  return std::to_string(response.status) + "\n" + response.body;
}

std::string ServedExport(const std::string& name) {
  const loadkit::HttpReply reply =
      loadkit::FetchWithin(kHttpPort, "/matches/" + name + ".csv",
                           std::chrono::duration_cast<std::chrono::milliseconds>(kPageBound));
  return std::to_string(reply.status) + "\n" + reply.body;
}

TEST(FieldFlood, AMillionIdentitiesAndTeamNamesKeepTheMemoryBoundAndTheTournamentsPlace) {
  testlib::TempDir dir;
  KestrandUnderTest k(dir.path(), dir.path());
  std::string error;
  ASSERT_TRUE(k.Start(error)) << error;
  testlib::BufferPacedSender sender(kFieldPort, ReceiveBuffer(k));

  for (uint64_t i = 0; i < kTournamentRows * kTournamentMatches; ++i) {
    ASSERT_TRUE(sender.Send(loadkit::FieldDatagram(TournamentHeader(i))));
  }
  uint64_t sent = kTournamentRows * kTournamentMatches;
  {
    std::vector<std::unique_ptr<Pager>> pagers;
    for (int i = 0; i < kPagers; ++i) pagers.push_back(std::make_unique<Pager>(i));
    for (uint64_t i = 0; i < kFloodDatagrams; ++i) {
      ASSERT_TRUE(sender.Send(loadkit::FieldDatagram(FloodHeader(i)))) << "datagram " << i;
      // The tournament goes on among the flood.
      if (i % 1000 == 0) {
        ASSERT_TRUE(sender.Send(loadkit::FieldDatagram(TournamentHeader(i / 1000))));
        ++sent;
      }
    }
    sent += kFloodDatagrams;
    ASSERT_TRUE(testlib::WaitUntil(
        [&] { return loadkit::CountRows(k.field_db(), "k4comm") == static_cast<int64_t>(sent); },
        std::chrono::minutes(3)))
        << loadkit::CountRows(k.field_db(), "k4comm") << " of " << sent << " rows stored";
    for (auto& pager : pagers) {
      pager->Stop();
      EXPECT_EQ(pager->failure(), "");
      EXPECT_GT(pager->answered(), 0);
    }
  }
  const int64_t peak = loadkit::PeakResidentKiB(k.pid());
  EXPECT_LT(peak, kMemoryBoundKiB) << "peak resident memory " << peak / 1024 << " MiB";
  RecordProperty("peak_resident_kib", std::to_string(peak));
  ASSERT_TRUE(k.Running()) << k.Stderr().substr(0, 2000);

  // The directory says it is full; the tournament is all there.
  const loadkit::HttpReply list =
      loadkit::FetchWithin(kHttpPort, "/api/matches?round=2&limit=1000",
                           std::chrono::duration_cast<std::chrono::milliseconds>(kPageBound));
  EXPECT_NE(list.body.find("\"directory\":{\"full\":true"), std::string::npos) << list.body;
  for (uint16_t num = 1; num <= kTournamentMatches; ++num) {
    EXPECT_NE(list.body.find("\"round\":2,\"instance\":1,\"num\":" + std::to_string(num) + ","),
              std::string::npos)
        << num;
  }
  EXPECT_EQ(k.CountDiagnostics("match directory: full at "), 1);
  // Every report carried a team name of its identity's own: the team index
  // stayed within the bound too, and kept the tournament's teams.
  const loadkit::HttpReply team =
      loadkit::FetchWithin(kHttpPort, "/api/teams/N02010005",
                           std::chrono::duration_cast<std::chrono::milliseconds>(kPageBound));
  EXPECT_NE(team.body.find("\"num\":5,"), std::string::npos) << team.body;

  // Exports of a kept match and of a dropped one are the whole table's.
  const std::string kept = ServedExport("2-1-5");
  const std::string dropped = ServedExport("7-0-0");
  k.KillHard();
  EXPECT_EQ(kept, WholeTableExport(k.field_db(), {kTournamentRound, 1, 5}));
  EXPECT_GT(std::count(kept.begin(), kept.end(), '\n'), int64_t{kTournamentRows});
  EXPECT_EQ(dropped, WholeTableExport(k.field_db(), {kFloodRound, 0, 0}));
}

}  // namespace
}  // namespace faults
