// A flood on the field port of a million match identities, each of two
// status reports with a link loss between them (a million incidents),
// among a tournament whose matches each lose a link once. Every datagram
// is stored, kestrand's resident memory stays under its bound, and the
// tournament's incidents are still listed: the flood's cannot push them out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "testing/buffer_paced_sender.h"
#include "testing/temp_dir.h"
#include "tests/faults/kestrand_under_test.h"
#include "tests/loadkit/process_stats.h"
#include "tests/loadkit/raw_http.h"
#include "tests/loadkit/stored_rows.h"

namespace faults {
namespace {

constexpr int64_t kMemoryBoundKiB = 256 * 1024;
constexpr uint64_t kFloodIdentities = 1000000;
constexpr uint16_t kTournamentMatches = 10;
constexpr uint64_t kTournamentReports = 300;  // per match; its link is lost at the 100th
constexpr auto kPageBound = std::chrono::seconds(5);

// A status report of match `round`-`instance`-`num` on field 9-`field`
// (1-`field` for the tournament) with `team` at Red 1, linked or not.
std::string Report(uint8_t field_set, uint8_t field, uint8_t round, uint8_t instance, uint16_t num,
                   const std::string& team, bool linked, uint32_t timer) {
  k4field::SystemStatus status;
  status.TeamStatus[0].TeamName = k4fieldlog::testkit::Name(team.c_str());
  status.TeamStatus[0].Status = k4field::TeamStatusFlags(linked ? 0x0001 : 0);
  status.TeamStatus[0].BatteryLevel = 80;
  status.TeamStatus[0].RadioQuality = 200;
  status.FieldMatchTimer = timer;
  k4fieldlog::testkit::DatagramParts parts;
  parts.direction = 'R';
  parts.field_set_id = field_set;
  parts.field_id = field;
  parts.match_round = round;
  parts.match_instance = instance;
  parts.match_num = num;
  const std::vector<uint8_t> datagram =
      k4fieldlog::testkit::MakeDatagram(parts, k4fieldlog::testkit::EncodeReport(status));
  return std::string(datagram.begin(), datagram.end());
}

// Report `i` of tournament match `num` (on field 1-`num`, team "T<num>").
std::string TournamentReport(uint16_t num, uint64_t i) {
  const bool linked = i < 100 || i >= 110;
  return Report(1, static_cast<uint8_t>(num), 2, 1, num, "T" + std::to_string(num), linked,
                static_cast<uint32_t>(120000 - i * 50));
}

int ReceiveBuffer(const KestrandUnderTest& k) {
  const std::string text = k.Stderr();
  const std::string prefix = "K4 receive buffer: ";
  const size_t at = text.find(prefix);
  return at == std::string::npos ? 16 * 1024 * 1024 : std::stoi(text.substr(at + prefix.size()));
}

loadkit::HttpReply Fetch(const std::string& target) {
  return loadkit::FetchWithin(kHttpPort, target,
                              std::chrono::duration_cast<std::chrono::milliseconds>(kPageBound));
}

TEST(IncidentFlood, AMillionIdentitiesEachWithALinkLossKeepTheMemoryBoundAndTheTournaments) {
  testlib::TempDir dir;
  KestrandUnderTest k(dir.path(), dir.path());
  std::string error;
  ASSERT_TRUE(k.Start(error)) << error;
  testlib::BufferPacedSender sender(kFieldPort, ReceiveBuffer(k));

  uint64_t sent = 0;
  uint64_t tournament_sent = 0;
  auto send_tournament = [&] {
    const uint64_t i = tournament_sent / kTournamentMatches;
    const uint16_t num = static_cast<uint16_t>(1 + tournament_sent % kTournamentMatches);
    ++tournament_sent;
    return sender.Send(TournamentReport(num, i));
  };
  // The tournament's first half, with its link losses.
  while (tournament_sent < kTournamentMatches * kTournamentReports / 2) {
    ASSERT_TRUE(send_tournament());
    ++sent;
  }
  for (uint64_t i = 0; i < kFloodIdentities; ++i) {
    const uint8_t field = static_cast<uint8_t>(i % 8);
    const uint8_t instance = static_cast<uint8_t>(i >> 16);
    const uint16_t num = static_cast<uint16_t>(i);
    const std::string team = "F" + std::to_string(i);
    ASSERT_TRUE(sender.Send(Report(9, field, 7, instance, num, team, true, 0))) << i;
    ASSERT_TRUE(sender.Send(Report(9, field, 7, instance, num, team, false, 0))) << i;
    sent += 2;
    // The tournament goes on among the flood.
    if (i % 1000 == 0 && tournament_sent < kTournamentMatches * kTournamentReports) {
      ASSERT_TRUE(send_tournament());
      ++sent;
    }
  }
  while (tournament_sent < kTournamentMatches * kTournamentReports) {
    ASSERT_TRUE(send_tournament());
    ++sent;
  }
  ASSERT_TRUE(testlib::WaitUntil(
      [&] { return loadkit::CountRows(k.field_db(), "k4comm") == static_cast<int64_t>(sent); },
      std::chrono::minutes(4)))
      << loadkit::CountRows(k.field_db(), "k4comm") << " of " << sent << " rows stored";

  const int64_t peak = loadkit::PeakResidentKiB(k.pid());
  EXPECT_LT(peak, kMemoryBoundKiB) << "peak resident memory " << peak / 1024 << " MiB";
  RecordProperty("peak_resident_kib", std::to_string(peak));
  ASSERT_TRUE(k.Running()) << k.Stderr().substr(0, 2000);

  // Each tournament match's one loss is still listed, ended.
  for (uint16_t num = 1; num <= kTournamentMatches; ++num) {
    const loadkit::HttpReply reply = Fetch("/api/incidents?team=T" + std::to_string(num));
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 300);
    EXPECT_NE(reply.body.find("\"kind\":\"linkLost\""), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find("\"num\":" + std::to_string(num) + ","), std::string::npos)
        << reply.body;
    // It ended when the link came back.
    EXPECT_EQ(reply.body.find("\"lastedMs\":null"), std::string::npos) << reply.body;
  }
  // The flood's incidents are listed too, as many as the bound keeps.
  const loadkit::HttpReply newest = Fetch("/api/incidents?limit=5");
  EXPECT_EQ(newest.status, 200);
  EXPECT_NE(newest.body.find("\"fieldSet\":9"), std::string::npos) << newest.body.substr(0, 500);
}

}  // namespace
}  // namespace faults
