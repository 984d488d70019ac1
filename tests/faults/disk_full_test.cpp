// Disk full: both databases on a tiny filesystem (a tmpfs mounted in the
// test's own mount namespace). Once it is full, inserts fail with
// "insert error:" lines while the server keeps receiving and serving pages;
// once space is freed, new rows are stored again and nothing stored before
// is lost or damaged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>

#include "static/static_content.h"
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

constexpr char kTmpfsOptions[] = "size=4m,mode=0755";
constexpr size_t kFillerWrite = 64 * 1024;
constexpr uint64_t kMessagesPerPhase = 200;
constexpr double kPhaseRate = 2000;  // a second, each intake

// A tmpfs at `path` for as long as this lives.
class TinyFilesystem {
 public:
  explicit TinyFilesystem(std::string path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, kTmpfsOptions) == 0;
    if (!mounted_) error_ = std::string("mount tmpfs: ") + std::strerror(errno);
  }
  ~TinyFilesystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

  // Fills the filesystem with `name`, then gives `room` bytes back.
  void FillLeaving(const std::string& name, off_t room) {
    const off_t size = static_cast<off_t>(Fill(name));
    ::truncate((path_ + "/" + name).c_str(), size > room ? size - room : 0);
  }

  // Writes `name` until the filesystem has no room left; its size.
  size_t Fill(const std::string& name) {
    const int fd = ::open((path_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string block(kFillerWrite, 'x');
    size_t written = 0;
    for (;;) {
      const ssize_t n = ::write(fd, block.data(), block.size());
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    ::close(fd);
    return written;
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

// The phase's messages: GELF in every form and field datagrams (status
// reports from field set `set`, other messages among them), numbered by
// phase so each phase's rows can be counted.
void SendPhase(const std::string& series, uint8_t round, uint8_t set) {
  loadkit::PacedSender gelf(
      kGelfPort, kPhaseRate,
      [&](uint64_t i) {
        const std::string message = loadkit::NumberedMessage(series, i);
        if (i % 3 == 1) return std::vector{testlib::Gzip(message)};
        if (i % 3 == 2) return testlib::SplitIntoChunks(i, message, 2);
        return std::vector{message};
      },
      kMessagesPerPhase);
  loadkit::PacedSender field(
      kFieldPort, kPhaseRate,
      [&](uint64_t i) {
        loadkit::FieldHeader h;
        h.field_set = set;
        h.field = static_cast<uint8_t>(1 + i % 4);
        h.match_round = round;
        h.match_num = static_cast<uint16_t>(i);
        h.dir = i % 5 == 4 ? loadkit::kOtherDir : loadkit::kReportDir;
        return std::vector{loadkit::FieldDatagram(h)};
      },
      kMessagesPerPhase);
  gelf.Join();
  field.Join();
}

// Rows and reports of one match identity.
struct MatchCounts {
  int64_t rows = 0;
  int64_t reports = 0;
  bool operator==(const MatchCounts&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const MatchCounts& counts) {
    return out << counts.rows << " rows, " << counts.reports << " reports";
  }
};
using CountsByMatch = std::map<std::string, MatchCounts>;  // by "round-instance-number"

std::string MatchName(int64_t round, int64_t instance, int64_t num) {
  return std::to_string(round) + "-" + std::to_string(instance) + "-" + std::to_string(num);
}

// What the table holds of each match identity.
CountsByMatch StoredCounts(const std::string& field_db) {
  CountsByMatch counts;
  EXPECT_TRUE(loadkit::ForEachK4Row(field_db, [&](loadkit::K4Row row) {
                MatchCounts& match =
                    counts[MatchName(row.match_round, row.match_instance, row.match_num)];
                match.rows += 1;
                match.reports += row.dir == "R" ? 1 : 0;
              }).ok());
  return counts;
}

// What "/api/matches" lists, every page followed.
CountsByMatch ListedCounts() {
  CountsByMatch counts;
  std::string target = "/api/matches?limit=1000";
  for (;;) {
    const loadkit::HttpReply reply = loadkit::FetchWithin(kHttpPort, target, kPageDeadline);
    EXPECT_EQ(reply.status, 200) << reply.error << reply.body;
    rapidjson::Document json;
    json.Parse(reply.body.c_str());
    if (reply.status != 200 || json.HasParseError()) return counts;
    for (const auto& match : json["matches"].GetArray()) {
      counts[MatchName(match["round"].GetInt64(), match["instance"].GetInt64(),
                       match["num"].GetInt64())] =
          MatchCounts{match["rows"].GetInt64(), match["reports"].GetInt64()};
    }
    if (json["next"].IsNull()) return counts;
    target = std::string("/api/matches?limit=1000&before=") + json["next"].GetString();
  }
}

// Field datagrams only: `count` of them over ten match identities of
// round `round`, reports and other messages mixed.
void SendFieldPhase(uint8_t round, uint64_t count) {
  loadkit::PacedSender field(
      kFieldPort, kPhaseRate,
      [&](uint64_t i) {
        loadkit::FieldHeader h;
        h.field_set = 4;
        h.field = static_cast<uint8_t>(1 + i % 4);
        h.match_round = round;
        h.match_num = static_cast<uint16_t>(i % 10);
        h.dir = i % 3 == 2 ? loadkit::kOtherDir : loadkit::kReportDir;
        return std::vector{loadkit::FieldDatagram(h)};
      },
      count);
  field.Join();
}

int64_t PhaseLogRows(const KestrandUnderTest& k, const std::string& series) {
  return loadkit::CountRows(k.app_db(), "logs", "app = 'app-" + series + "'");
}

int64_t PhaseK4Rows(const KestrandUnderTest& k, uint8_t round) {
  return loadkit::CountRows(k.field_db(), "k4comm", "match_round = " + std::to_string(round));
}

TEST(DiskFull, InsertsFailAloudThePagesStayAndStoringResumesOnceSpaceIsFreed) {
  testlib::TempDir dir;
  TinyFilesystem disk(dir.File("disk"));
  ASSERT_TRUE(disk.mounted()) << disk.error();
  KestrandUnderTest k(dir.path(), dir.File("disk"));
  std::string error;
  ASSERT_TRUE(k.Start(error)) << error;
  constexpr int64_t kAll = static_cast<int64_t>(kMessagesPerPhase);

  // Room to spare: everything is stored.
  SendPhase("before", 1, 1);
  ASSERT_TRUE(testlib::WaitUntil(
      [&] { return PhaseLogRows(k, "before") == kAll && PhaseK4Rows(k, 1) == kAll; }, kSettleBound))
      << PhaseLogRows(k, "before") << " messages, " << PhaseK4Rows(k, 1) << " datagrams stored";
  ASSERT_EQ(k.CountDiagnostics("insert error: "), 0) << k.Stderr();

  // Full: each intake reports its failed inserts and runs on.
  ASSERT_GT(disk.Fill("filler"), 0u);
  SendPhase("full", 2, 2);
  EXPECT_TRUE(testlib::WaitUntil([&] { return k.CountDiagnostics("insert error: ") >= 2 * kAll; },
                                 kSettleBound))
      << k.CountDiagnostics("insert error: ")
      << " insert errors; stderr: " << k.Stderr().substr(0, 2000);
  ASSERT_TRUE(k.Running()) << k.Stderr();
  // Reports still reach the status table and the pages; stored rows can
  // still be exported; the stylesheet is still served.
  const loadkit::HttpReply index = loadkit::FetchWithin(kHttpPort, "/fields/", kPageDeadline);
  EXPECT_EQ(index.status, 200) << index.error;
  EXPECT_NE(index.body.find("/fields/2/1"), std::string::npos);
  const loadkit::HttpReply page = loadkit::FetchWithin(kHttpPort, "/fields/2/1", kPageDeadline);
  EXPECT_EQ(page.status, 200) << page.error;
  const loadkit::HttpReply css =
      loadkit::FetchWithin(kHttpPort, "/static/bootstrap.min.css", kPageDeadline);
  EXPECT_EQ(css.status, 200) << css.error;
  EXPECT_EQ(css.body, static_content::Find("static/bootstrap.min.css")->data);
  loadkit::RawHttpConnection export_request(kHttpPort);
  const std::string form = "matchRound=1&matchInstance=1&matchNum=7";
  ASSERT_TRUE(export_request.Send(
      "POST /fields/matchquery HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(form.size()) + "\r\n\r\n" + form));
  const loadkit::HttpReply csv = export_request.ReadReply(kPageDeadline);
  EXPECT_EQ(csv.status, 200) << csv.error;
  EXPECT_EQ(std::count(csv.body.begin(), csv.body.end(), '\n'), 2) << csv.body;

  // Room again: new rows are stored, by both intakes.
  std::filesystem::remove(dir.File("disk/filler"));
  SendPhase("after", 3, 3);
  EXPECT_TRUE(testlib::WaitUntil(
      [&] { return PhaseLogRows(k, "after") == kAll && PhaseK4Rows(k, 3) == kAll; }, kSettleBound))
      << PhaseLogRows(k, "after") << " messages, " << PhaseK4Rows(k, 3)
      << " datagrams stored after space was freed; stderr: " << k.Stderr().substr(0, 2000);
  ASSERT_TRUE(k.Running());

  // Nothing stored before is lost, and every row is whole.
  k.KillHard();
  EXPECT_EQ(loadkit::IntegrityCheck(k.app_db()), "ok");
  EXPECT_EQ(loadkit::IntegrityCheck(k.field_db()), "ok");
  EXPECT_EQ(PhaseLogRows(k, "before"), kAll);
  EXPECT_EQ(PhaseK4Rows(k, 1), kAll);
  int bad_rows = 0;
  EXPECT_TRUE(loadkit::ForEachLogRow(k.app_db(), [&](loadkit::LogRow row) {
                kestrand::Result<loadkit::NumberedRow> whole = loadkit::CheckLogRow(row);
                if (!whole.ok() && ++bad_rows <= 3) ADD_FAILURE() << whole.error();
              }).ok());
  EXPECT_TRUE(loadkit::ForEachK4Row(k.field_db(), [&](loadkit::K4Row row) {
                kestrand::Status whole = loadkit::CheckK4Row(row);
                if (!whole.ok() && ++bad_rows <= 3) ADD_FAILURE() << whole.error();
              }).ok());
  EXPECT_EQ(bad_rows, 0);
}

TEST(DiskFull, RowsRefusedOrRolledBackAreInNoMatchOfTheList) {
  testlib::TempDir dir;
  TinyFilesystem disk(dir.File("disk"));
  ASSERT_TRUE(disk.mounted()) << disk.error();
  KestrandUnderTest k(dir.path(), dir.File("disk"));
  std::string error;
  ASSERT_TRUE(k.Start(error)) << error;
  constexpr uint64_t kPerPhase = 400;
  SendFieldPhase(1, kPerPhase);
  ASSERT_TRUE(
      testlib::WaitUntil([&] { return PhaseK4Rows(k, 1) == int64_t{kPerPhase}; }, kSettleBound));

  // A disk with only a little room: some rows of a batch fit, a later one
  // does not and rolls the batch back, or the COMMIT fails; the replay
  // stores what still fits. Rooms of a few pages, each its own round.
  uint8_t round = 2;
  for (const off_t room : {4096, 8192, 16384, 32768, 65536}) {
    disk.FillLeaving("filler", room);
    SendFieldPhase(round, kPerPhase);
    // The intake has taken the phase in once its last datagram has reached
    // the status table of its field.
    ASSERT_TRUE(testlib::WaitUntil(
        [&] {
          const loadkit::HttpReply field =
              loadkit::FetchWithin(kHttpPort, "/api/fields/4/4", kPageDeadline);
          return field.body.find("\"match\":{\"round\":" + std::to_string(round) + ",") !=
                 std::string::npos;
        },
        kSettleBound));
    std::filesystem::remove(dir.File("disk/filler"));
    ++round;
  }
  SendFieldPhase(round, kPerPhase);
  ASSERT_TRUE(testlib::WaitUntil([&] { return PhaseK4Rows(k, round) == int64_t{kPerPhase}; },
                                 kSettleBound));
  ASSERT_GT(k.CountDiagnostics("insert error: "), 0) << "the disk was never full";

  // For each match identity, the list's rows and reports are the table's.
  EXPECT_EQ(ListedCounts(), StoredCounts(k.field_db()));
  ASSERT_TRUE(k.Running());
}

}  // namespace
}  // namespace faults
