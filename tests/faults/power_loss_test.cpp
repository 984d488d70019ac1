// Power loss: kestrand is killed with SIGKILL while both intakes run at a
// high rate, several times over. After each kill both databases pass
// SQLite's integrity check and every stored row is whole (each column is
// exactly what the numbered message it came from says); after a restart
// the server stores again.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

#include "testing/gelf_datagrams.h"
#include "testing/temp_dir.h"
#include "tests/faults/kestrand_under_test.h"
#include "tests/loadkit/field_messages.h"
#include "tests/loadkit/gelf_messages.h"
#include "tests/loadkit/raw_http.h"
#include "tests/loadkit/stored_rows.h"
#include "tests/loadkit/udp_load.h"

namespace faults {
namespace {

using namespace std::chrono_literals;

constexpr double kGelfRate = 10000;  // messages a second, in every form
constexpr double kFieldRate = 5000;  // datagrams a second, from kFields fields
constexpr int kFields = 40;
constexpr int kKillRounds = 5;
// Rows each intake must have stored in a round before the kill.
constexpr int64_t kRowsBeforeKill = 2000;
// The kill comes up to this long after that.
constexpr int kMaxKillDelayMs = 400;
constexpr uint64_t kResumeMessages = 50;

// Message `i` of the GELF load: plain, gzip, zlib or in three chunks.
std::vector<std::string> GelfLoad(const std::string& series, uint64_t i) {
  const std::string message = loadkit::NumberedMessage(series, i);
  switch (i % 4) {
    case 0:
      return {message};
    case 1:
      return {testlib::Gzip(message)};
    case 2:
      return {testlib::Zlib(message)};
    default:
      return testlib::SplitIntoChunks(i, message, 3);
  }
}

// Datagram `i` of the field load in `round`: fields take turns, every
// fourth datagram is not a status report; the match number counts turns.
std::vector<std::string> FieldLoad(uint8_t round, uint64_t i) {
  loadkit::FieldHeader h;
  h.field_set = static_cast<uint8_t>(1 + (i % kFields) / 8);
  h.field = static_cast<uint8_t>(1 + (i % kFields) % 8);
  h.match_round = round;
  h.match_num = static_cast<uint16_t>(i / kFields);
  h.dir = i % 4 == 3 ? loadkit::kOtherDir : loadkit::kReportDir;
  return {loadkit::FieldDatagram(h)};
}

struct StoredSummary {
  int64_t log_rows = 0;
  int64_t k4_rows = 0;
  std::map<std::string, int64_t> logs_by_series;
  std::map<int64_t, int64_t> k4_by_round;
};

// Checks both databases of a stopped server: sound files, whole rows, no
// row twice. Adds a failure for each fault found.
StoredSummary CheckStored(const KestrandUnderTest& k) {
  StoredSummary summary;
  EXPECT_EQ(loadkit::IntegrityCheck(k.app_db()), "ok");
  EXPECT_EQ(loadkit::IntegrityCheck(k.field_db()), "ok");

  std::set<std::pair<std::string, uint64_t>> messages;
  int bad_log_rows = 0;
  kestrand::Status read = loadkit::ForEachLogRow(k.app_db(), [&](loadkit::LogRow row) {
    ++summary.log_rows;
    kestrand::Result<loadkit::NumberedRow> whole = loadkit::CheckLogRow(row);
    if (!whole.ok()) {
      if (++bad_log_rows <= 3) ADD_FAILURE() << whole.error();
      return;
    }
    ++summary.logs_by_series[whole->series];
    EXPECT_TRUE(messages.emplace(whole->series, whole->n).second)
        << "stored twice: " << whole->series << " " << whole->n;
  });
  EXPECT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(bad_log_rows, 0);

  std::set<std::tuple<int64_t, int64_t, int64_t, int64_t, std::string>> datagrams;
  int bad_k4_rows = 0;
  read = loadkit::ForEachK4Row(k.field_db(), [&](loadkit::K4Row row) {
    ++summary.k4_rows;
    kestrand::Status whole = loadkit::CheckK4Row(row);
    if (!whole.ok()) {
      if (++bad_k4_rows <= 3) ADD_FAILURE() << whole.error();
      return;
    }
    ++summary.k4_by_round[row.match_round];
    EXPECT_TRUE(
        datagrams.emplace(row.match_round, row.fieldset_id, row.field_id, row.match_num, row.dir)
            .second)
        << "stored twice: " << row.match_round << " " << row.fieldset_id << "-" << row.field_id
        << " " << row.match_num;
  });
  EXPECT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(bad_k4_rows, 0);
  return summary;
}

TEST(PowerLoss, KilledWhileBothIntakesRunTheDatabasesStaySoundAndTheServerResumes) {
  testlib::TempDir dir;
  KestrandUnderTest k(dir.path(), dir.path());
  std::mt19937 random(std::random_device{}());

  for (int round = 1; round <= kKillRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string error;
    ASSERT_TRUE(k.Start(error)) << error;
    const std::string series = "r" + std::to_string(round);
    const auto round_code = static_cast<uint8_t>(round);
    loadkit::PacedSender gelf(kGelfPort, kGelfRate,
                              [&](uint64_t i) { return GelfLoad(series, i); });
    loadkit::PacedSender field(kFieldPort, kFieldRate,
                               [&](uint64_t i) { return FieldLoad(round_code, i); });
    // Both intakes are committing rows of this round when the power goes.
    // Counted by round: earlier rounds may have stored any number of rows.
    ASSERT_TRUE(testlib::WaitUntil(
        [&] {
          return loadkit::CountRows(k.app_db(), "logs", "app = 'app-" + series + "'") >=
                     kRowsBeforeKill &&
                 loadkit::CountRows(k.field_db(), "k4comm",
                                    "match_round = " + std::to_string(round)) >= kRowsBeforeKill;
        },
        kSettleBound))
        << "rows did not arrive; stderr: " << k.Stderr().substr(0, 2000);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<>(0, kMaxKillDelayMs)(random)));
    ASSERT_TRUE(k.Running()) << k.Stderr();
    k.KillHard();
    gelf.Stop();
    field.Stop();

    const StoredSummary stored = CheckStored(k);
    EXPECT_GT(stored.logs_by_series.count(series), 0u);
    EXPECT_GT(stored.k4_by_round.count(round), 0u);
    if (HasFailure()) return;
  }

  // A restart on the same files resumes storing on both intakes, and the
  // pages answer.
  std::string error;
  ASSERT_TRUE(k.Start(error)) << error;
  constexpr uint8_t kResumeRound = 99;
  loadkit::PacedSender gelf(
      kGelfPort, 1000, [](uint64_t i) { return GelfLoad("after", i); }, kResumeMessages);
  loadkit::PacedSender field(
      kFieldPort, 1000, [](uint64_t i) { return FieldLoad(kResumeRound, i); }, kResumeMessages);
  gelf.Join();
  field.Join();
  const auto resumed = [&] {
    return loadkit::CountRows(k.app_db(), "logs", "app = 'app-after'") ==
               static_cast<int64_t>(kResumeMessages) &&
           loadkit::CountRows(k.field_db(), "k4comm",
                              "match_round = " + std::to_string(kResumeRound)) ==
               static_cast<int64_t>(kResumeMessages);
  };
  ASSERT_TRUE(testlib::WaitUntil(resumed, kSettleBound))
      << "stderr: " << k.Stderr().substr(0, 2000);
  EXPECT_EQ(loadkit::FetchWithin(kHttpPort, "/fields/", kPageDeadline).status, 200);
  k.KillHard();
  CheckStored(k);
}

}  // namespace
}  // namespace faults
