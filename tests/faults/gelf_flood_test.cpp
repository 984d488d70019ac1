// Floods on the GELF port: half-finished chunk sets (one chunk of many,
// never completed), compression bombs far over the message limit, and
// valid messages just under it. kestrand's resident memory stays under the
// bound its README states, the floods get "err:" lines, and complete
// messages from a well-behaved client are all stored.
#include <gtest/gtest.h>

#include "testing/gelf_datagrams.h"
#include "testing/temp_dir.h"
#include "tests/faults/kestrand_under_test.h"
#include "tests/loadkit/gelf_messages.h"
#include "tests/loadkit/process_stats.h"
#include "tests/loadkit/stored_rows.h"
#include "tests/loadkit/udp_load.h"

namespace faults {
namespace {

using namespace std::chrono_literals;
using loadkit::Compression;

// The bound the README states for kestrand's resident memory under any
// GELF input.
constexpr int64_t kMemoryBoundKiB = 256 * 1024;
// Resident memory once a flood is over and its messages are stored: what
// the floods took has gone back.
constexpr int64_t kSettledKiB = 64 * 1024;
constexpr auto kFloodTime = 8s;

// The well-behaved client.
constexpr double kGoodRate = 200;  // messages a second
// Half-finished chunk sets: the first chunk of `kUnfinishedCount`, each set
// new: small ones all along (far more than the 1,000 pending sets held),
// and a burst of large ones (far more than the 32 MiB pending bytes held).
constexpr uint8_t kUnfinishedCount = 128;
constexpr double kUnfinishedRate = 3000;
constexpr size_t kUnfinishedSmall = 512;
constexpr double kUnfinishedLargeRate = 2000;
constexpr uint64_t kUnfinishedLarge = 800;
constexpr size_t kUnfinishedLargeBytes = 60000;
// Bombs far over the 8 MiB limit: gzip and zlib datagrams, and the gzip one
// cut into a chunk set.
constexpr double kZeroBombRate = 20;
constexpr size_t kZeroBombBytes = 64 * 1024 * 1024;
constexpr double kChunkedBombRate = 2;
constexpr uint8_t kChunkedBombChunks = 16;
// Valid messages just under the limit, all at once: each costs the server
// its whole size (on the console and in the database) for a few kilobytes
// on the wire.
constexpr uint64_t kMessageBombs = 32;
constexpr size_t kMessageBombBytes = 8 * 1024 * 1024 - 4096;
constexpr uint64_t kGoodAfterBombs = 100;

// Ids far from the well-behaved client's (which are its message numbers).
constexpr uint64_t kUnfinishedIds = 1ull << 40;
constexpr uint64_t kUnfinishedLargeIds = 1ull << 41;
constexpr uint64_t kChunkedBombIds = 1ull << 42;

std::vector<std::string> GoodMessage(const std::string& series, uint64_t i) {
  const std::string message = loadkit::NumberedMessage(series, i);
  switch (i % 4) {
    case 0:
      return {message};
    case 1:
      return {testlib::Gzip(message)};
    case 2:
      return {testlib::Zlib(message)};
    default:
      return testlib::SplitIntoChunks(i, message, 2);
  }
}

int64_t Stored(const KestrandUnderTest& k, const std::string& series) {
  return loadkit::CountRows(k.app_db(), "logs", "app = 'app-" + series + "'");
}

class GelfFloodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(k_.Start(error)) << error;
  }

  void ExpectMemoryBounded() {
    const int64_t peak = loadkit::PeakResidentKiB(k_.pid());
    EXPECT_LT(peak, kMemoryBoundKiB) << "peak resident memory " << peak / 1024 << " MiB";
    EXPECT_TRUE(k_.Running()) << k_.Stderr().substr(0, 2000);
  }

  testlib::TempDir dir_;
  KestrandUnderTest k_{dir_.path(), dir_.path()};
};

TEST_F(GelfFloodTest, UnfinishedChunkSetsAndOversizedBombsCostNoCompleteMessage) {
  const std::string gzip_bomb = loadkit::ZeroBomb(kZeroBombBytes, Compression::kGzip);
  const std::string zlib_bomb = loadkit::ZeroBomb(kZeroBombBytes, Compression::kZlib);
  int64_t good_sent = 0;
  {
    loadkit::PacedSender good(kGelfPort, kGoodRate,
                              [](uint64_t i) { return GoodMessage("good", i); });
    // First the large sets alone, so that their bytes are what runs out.
    loadkit::PacedSender unfinished_large(
        kGelfPort, kUnfinishedLargeRate,
        [](uint64_t i) {
          return std::vector{testlib::Chunk(kUnfinishedLargeIds + i, 0, kUnfinishedCount,
                                            std::string(kUnfinishedLargeBytes, 'l'))};
        },
        kUnfinishedLarge);
    unfinished_large.Join();
    loadkit::PacedSender unfinished(kGelfPort, kUnfinishedRate, [](uint64_t i) {
      return std::vector{testlib::Chunk(kUnfinishedIds + i, 0, kUnfinishedCount,
                                        std::string(kUnfinishedSmall, 's'))};
    });
    loadkit::PacedSender zero_bombs(kGelfPort, kZeroBombRate, [&](uint64_t i) {
      return std::vector{i % 2 ? gzip_bomb : zlib_bomb};
    });
    loadkit::PacedSender chunked_bombs(kGelfPort, kChunkedBombRate, [&](uint64_t i) {
      return testlib::SplitIntoChunks(kChunkedBombIds + i, gzip_bomb, kChunkedBombChunks);
    });
    std::this_thread::sleep_for(kFloodTime);
    good.Stop();
    good_sent = static_cast<int64_t>(good.sent());
  }
  EXPECT_TRUE(testlib::WaitUntil([&] { return Stored(k_, "good") == good_sent; }, kSettleBound))
      << Stored(k_, "good") << " of " << good_sent << " complete messages stored";
  ExpectMemoryBounded();
  EXPECT_GT(k_.CountDiagnostics("err: gzip: decompressed message exceeds"), 0);
  EXPECT_GT(k_.CountDiagnostics("err: zlib: decompressed message exceeds"), 0);
  // Each new set beyond the 1,000 held drops the oldest; large ones drop
  // as many as their bytes need.
  EXPECT_GT(k_.CountDiagnostics("err: dropped the 1 oldest incomplete chunked message(s): "
                                "too many pending chunked messages (limit 1000)"),
            0);
  const std::string stderr_text = k_.Stderr();
  EXPECT_NE(stderr_text.find("oldest incomplete chunked message(s): pending chunked messages "
                             "exceed 33554432 bytes"),
            std::string::npos);
}

TEST_F(GelfFloodTest, MessagesJustUnderTheLimitAreStoredWithinTheMemoryBound) {
  std::vector<std::string> bombs;
  for (uint64_t i = 0; i < kMessageBombs; ++i) {
    bombs.push_back(loadkit::MessageBomb("bomb", i, kMessageBombBytes));
  }
  loadkit::PacedSender sender(
      kGelfPort, 1000, [&](uint64_t i) { return std::vector{bombs[i]}; }, kMessageBombs);
  sender.Join();
  EXPECT_TRUE(testlib::WaitUntil(
      [&] { return Stored(k_, "bomb") == static_cast<int64_t>(kMessageBombs); }, kSettleBound))
      << Stored(k_, "bomb") << " of " << kMessageBombs << " stored";
  ExpectMemoryBounded();
  EXPECT_TRUE(testlib::WaitUntil([&] { return loadkit::ResidentKiB(k_.pid()) < kSettledKiB; },
                                 kSettleBound))
      << "resident memory stays at " << loadkit::ResidentKiB(k_.pid()) / 1024 << " MiB";
  // The server takes ordinary messages as before.
  loadkit::PacedSender good(
      kGelfPort, 1000, [](uint64_t i) { return GoodMessage("after", i); }, kGoodAfterBombs);
  good.Join();
  EXPECT_TRUE(testlib::WaitUntil(
      [&] { return Stored(k_, "after") == static_cast<int64_t>(kGoodAfterBombs); }, kSettleBound));
}

}  // namespace
}  // namespace faults
