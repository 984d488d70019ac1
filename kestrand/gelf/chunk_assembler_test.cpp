/*
 * Drives ChunkAssembler through Add with hand-made chunks and passes the time in as an argument,
 * so expiry is tested without waiting. Feed serves the tests that look at messages and errors;
 * those that check which sets made room call Add directly with a Dropped. Most limits are set to a
 * few sets or bytes, so that one more chunk crosses them, and pending_sets and pending_bytes then
 * show what was left behind.
 */
#include "kestrand/gelf/chunk_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/gelf_datagrams.h"

namespace gelf {
namespace {

using testlib::Chunk;
using Clock = ChunkAssembler::Clock;
using namespace std::chrono_literals;

// Feeds chunks at one instant; returns what completed and the errors.
struct Outcome {
  std::vector<std::string> messages;
  std::vector<std::string> errors;
};
// Goes on after an error, so one call can gather several. An incomplete set and a repeat leave no
// trace in the outcome. With the default `now`, every call happens at the same instant and nothing
// expires.
Outcome Feed(ChunkAssembler& assembler, const std::vector<std::string>& chunks,
             Clock::time_point now = Clock::time_point()) {
  Outcome outcome;
  for (const std::string& chunk : chunks) {
    auto result = assembler.Add(chunk, now);
    if (!result.ok()) {
      outcome.errors.push_back(result.error());
    } else if (result->has_value()) {
      outcome.messages.push_back(**result);
    }
  }
  return outcome;
}

TEST(ChunkAssemblerTest, JoinsInSequenceOrderWhateverTheArrivalOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    // In order of completion, not of first chunk: in "interleaved sets" set 2 fills on the third
    // chunk, so "cd" comes before "ab". One empty string, as in "empty payloads", is a finished
    // message, unlike an empty list.
    std::vector<std::string> messages;
  } cases[] = {
      {"in order", {Chunk(1, 0, 3, "ab"), Chunk(1, 1, 3, "cd"), Chunk(1, 2, 3, "ef")}, {"abcdef"}},
      {"reversed", {Chunk(1, 2, 3, "ef"), Chunk(1, 1, 3, "cd"), Chunk(1, 0, 3, "ab")}, {"abcdef"}},
      {"repeat ignored",
       {Chunk(1, 0, 2, "ab"), Chunk(1, 0, 2, "XX"), Chunk(1, 1, 2, "cd")},
       {"abcd"}},
      {"single chunk", {Chunk(1, 0, 1, "x")}, {"x"}},
      {"interleaved sets",
       {Chunk(1, 0, 2, "a"), Chunk(2, 1, 2, "d"), Chunk(2, 0, 2, "c"), Chunk(1, 1, 2, "b")},
       {"cd", "ab"}},
      {"incomplete", {Chunk(1, 0, 2, "a")}, {}},
      {"empty payloads", {Chunk(1, 0, 2, ""), Chunk(1, 1, 2, "")}, {""}},
  };
  for (const Case& c : cases) {
    // A new assembler for each case, as the cases reuse the same ids.
    ChunkAssembler assembler;
    Outcome outcome = Feed(assembler, c.chunks);
    EXPECT_EQ(outcome.messages, c.messages) << c.name;
    EXPECT_TRUE(outcome.errors.empty()) << c.name;
  }
}

TEST(ChunkAssemblerTest, ACompletedIdStartsAfresh) {
  ChunkAssembler assembler;
  // The first chunk completes set 7 and removes it, so the second is no repeat but the start of a
  // new set.
  EXPECT_EQ(Feed(assembler, {Chunk(7, 0, 1, "one"), Chunk(7, 0, 1, "two")}).messages,
            (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(assembler.pending_sets(), 0u);
  EXPECT_EQ(assembler.pending_bytes(), 0u);
}

TEST(ChunkAssemblerTest, RejectsBadSequenceNumbers) {
  ChunkAssembler assembler;
  // A chunk is checked against its own count first, then against the count
  // its set began with.
  Outcome outcome = Feed(assembler, {Chunk(1, 3, 2, "x"), Chunk(2, 0, 0, "x"), Chunk(3, 0, 2, "a"),
                                     Chunk(3, 2, 3, "c"), Chunk(3, 5, 3, "c"), Chunk(4, 0, 3, "a"),
                                     Chunk(4, 1, 3, "b"), Chunk(4, 2, 2, "c"), "\x1e\x0f short"});
  // Nine chunks give six errors; the other three are stored. Chunk(3, 2, 3) passes its own count,
  // 2 < 3, but set 3 began with 2 places; Chunk(3, 5, 3) already fails its own count, so its
  // message says 3.
  EXPECT_EQ(outcome.errors,
            (std::vector<std::string>{
                "invalid seqNum(3) with seqCount(2)", "invalid seqNum(0) with seqCount(0)",
                "invalid seqNum(2) with seqCount(2)", "invalid seqNum(5) with seqCount(3)",
                "invalid seqNum(2) with seqCount(2)",
                "chunk of 8 bytes is shorter than its 12-byte header"}));
  EXPECT_TRUE(outcome.messages.empty());
  // Sets 1 and 2 never began, as their chunks failed before a set was made. A bad chunk for set 3
  // or 4 leaves that set in place.
  EXPECT_EQ(assembler.pending_sets(), 2u) << "sets 3 and 4 wait for their last chunks";
}

TEST(ChunkAssemblerTest, DropsSetsFiveSecondsAfterTheirFirstChunk) {
  ChunkAssembler assembler;
  const Clock::time_point start{};
  Feed(assembler, {Chunk(1, 0, 2, "a")}, start);
  Feed(assembler, {Chunk(2, 0, 2, "c")}, start + std::chrono::seconds(3));
  // Set 1 is 5 s old: gone, so its last chunk starts a new incomplete set.
  Outcome late = Feed(assembler, {Chunk(1, 1, 2, "b")}, start + std::chrono::seconds(5));
  EXPECT_TRUE(late.messages.empty());
  EXPECT_TRUE(late.errors.empty());
  // Set 2 is 4.9 s old: still there.
  Outcome in_time = Feed(assembler, {Chunk(2, 1, 2, "d")}, start + std::chrono::milliseconds(7900));
  EXPECT_EQ(in_time.messages, std::vector<std::string>{"cd"});
  Feed(assembler, {}, start + std::chrono::seconds(20));
  // Expiry runs inside Add, so it takes this chunk to clear the set that id 1 began again at 5 s,
  // now 15 s old.
  Feed(assembler, {Chunk(9, 0, 2, "z")}, start + std::chrono::seconds(20));
  EXPECT_EQ(assembler.pending_sets(), 1u) << "only the newest set is left";
}

TEST(ChunkAssemblerTest, EnforcesItsPerMessageLimits) {
  ChunkLimits limits;
  limits.max_message_bytes = 10;
  ChunkAssembler assembler(limits);
  EXPECT_EQ(Feed(assembler, {Chunk(1, 0, 129, "x")}).errors,
            std::vector<std::string>{"chunk count 129 exceeds the limit of 128"});
  // The refused chunk before it started no set, so id 1 is still free; 128 itself is within the
  // limit.
  EXPECT_TRUE(Feed(assembler, {Chunk(1, 0, 128, "x")}).errors.empty());
  EXPECT_TRUE(Feed(assembler, {Chunk(2, 0, 2, "12345678")}).errors.empty());
  // 8 bytes held and 3 more make 11, over the 10 allowed. Set 1, with its single byte, is the one
  // left pending.
  EXPECT_EQ(Feed(assembler, {Chunk(2, 1, 2, "abc")}).errors,
            std::vector<std::string>{"chunked message exceeds 10 bytes"});
  EXPECT_EQ(assembler.pending_sets(), 1u) << "the oversized set is dropped";
}

TEST(ChunkAssemblerTest, MakesRoomForNewSetsByDroppingTheOldest) {
  ChunkLimits limits;
  limits.max_pending_sets = 2;
  ChunkAssembler assembler(limits);
  const auto t0 = ChunkAssembler::Clock::now();
  ASSERT_TRUE(assembler.Add(Chunk(1, 0, 2, "a1"), t0).ok());
  ASSERT_TRUE(assembler.Add(Chunk(2, 0, 2, "b1"), t0 + 1ms).ok());
  ChunkAssembler::Dropped dropped;
  // Two sets are pending and the limit is 2, so set 1, the oldest, goes before set 3 is added.
  ASSERT_TRUE(assembler.Add(Chunk(3, 0, 2, "c1"), t0 + 2ms, &dropped).ok());
  // Chunk() writes ids in this host's byte order.
  EXPECT_EQ(dropped.ids, std::vector<uint64_t>{1});
  EXPECT_EQ(dropped.reason, "too many pending chunked messages (limit 2)");
  EXPECT_EQ(assembler.pending_sets(), 2u);
  // The newer sets complete; the dropped one starts afresh.
  EXPECT_EQ(**assembler.Add(Chunk(3, 1, 2, "c2"), t0 + 3ms), "c1c2");
  EXPECT_EQ(**assembler.Add(Chunk(2, 1, 2, "b2"), t0 + 3ms), "b1b2");
  ASSERT_TRUE(assembler.Add(Chunk(1, 1, 2, "a2"), t0 + 3ms).ok());
  EXPECT_EQ(assembler.pending_sets(), 1u);
  // Only the "a2" of the restarted set 1; its earlier "a1" was subtracted when the set was
  // dropped.
  EXPECT_EQ(assembler.pending_bytes(), 2u);
}

// Many sets completing around one that never does: the bookkeeping of
// ages is pruned along the way without losing the incomplete set's place.
TEST(ChunkAssemblerTest, KeepsTheOldestIncompleteSetAcrossManyCompletedOnes) {
  ChunkLimits limits;
  limits.max_pending_sets = 3;
  ChunkAssembler assembler(limits);
  const auto t0 = ChunkAssembler::Clock::now();
  ASSERT_TRUE(assembler.Add(Chunk(1, 0, 2, "a"), t0).ok());
  // At most two sets are pending here, below the limit of 3, so none is evicted. Ages are pruned
  // once they pass 6 entries: id 105 brings the seventh, and the prune leaves those of sets 1 and
  // 105.
  for (uint64_t id = 100; id < 10100; ++id) {
    ASSERT_TRUE(assembler.Add(Chunk(id, 0, 2, "x"), t0 + 1ms).ok());
    ASSERT_EQ(**assembler.Add(Chunk(id, 1, 2, "y"), t0 + 1ms), "xy");
  }
  ASSERT_TRUE(assembler.Add(Chunk(2, 0, 2, "b"), t0 + 2ms).ok());
  ASSERT_TRUE(assembler.Add(Chunk(3, 0, 2, "c"), t0 + 2ms).ok());
  ChunkAssembler::Dropped dropped;
  // Sets 1, 2 and 3 fill the limit, so set 4 needs room. Had pruning lost the entry of set 1, set
  // 2 would have been dropped instead.
  ASSERT_TRUE(assembler.Add(Chunk(4, 0, 2, "d"), t0 + 3ms, &dropped).ok());
  EXPECT_EQ(dropped.ids, std::vector<uint64_t>{1});
  // The rest still expire 5 s after their first chunk.
  Feed(assembler, {Chunk(9, 0, 2, "z")}, t0 + 5003ms);
  // Sets 2 and 3 are 5001 ms old and set 4 is exactly 5000 ms, which already counts as expired.
  EXPECT_EQ(assembler.pending_sets(), 1u) << "only the newest set is left";
  EXPECT_EQ(assembler.pending_bytes(), 1u);
}

TEST(ChunkAssemblerTest, MakesRoomForBytesByDroppingTheOldestOtherSets) {
  ChunkLimits limits;
  limits.max_message_bytes = 12;
  limits.max_pending_bytes = 15;
  ChunkAssembler assembler(limits);
  const auto t0 = ChunkAssembler::Clock::now();
  ASSERT_TRUE(assembler.Add(Chunk(1, 0, 3, "1234"), t0).ok());
  ASSERT_TRUE(assembler.Add(Chunk(2, 0, 2, "12345"), t0 + 1ms).ok());
  ASSERT_TRUE(assembler.Add(Chunk(3, 0, 2, "123"), t0 + 2ms).ok());
  // Set 1 is the oldest but is the one growing: set 2, the oldest other,
  // makes room.
  ChunkAssembler::Dropped dropped;
  // 4 + 5 + 3 = 12 bytes are pending and 6 more would make 18, over 15. Without the 5 of set 2 the
  // total is 7 + 6 = 13.
  ASSERT_TRUE(assembler.Add(Chunk(1, 1, 3, "123456"), t0 + 3ms, &dropped).ok());
  EXPECT_EQ(dropped.ids, std::vector<uint64_t>{2});
  EXPECT_EQ(dropped.reason, "pending chunked messages exceed 15 bytes");
  EXPECT_EQ(assembler.pending_bytes(), 13u);
  dropped = {};
  // Reaches both limits exactly, 10 + 2 = 12 for the message and 13 + 2 = 15 pending, and neither
  // is exceeded, so nothing is dropped. Completion then frees all 12 bytes and leaves the 3 of set
  // 3.
  auto joined = assembler.Add(Chunk(1, 2, 3, "xy"), t0 + 4ms, &dropped);
  ASSERT_TRUE(joined.ok()) << joined.error();
  EXPECT_EQ(**joined, "1234123456xy");
  EXPECT_TRUE(dropped.ids.empty());
  EXPECT_EQ(assembler.pending_bytes(), 3u);
}

// Every way a chunk or a set is dropped is counted under its reason.
TEST(ChunkAssemblerTest, CountsEachDropUnderItsReason) {
  GelfStats stats;
  ChunkLimits limits;
  limits.max_chunks = 4;
  limits.max_pending_sets = 2;
  limits.max_message_bytes = 8;
  ChunkAssembler assembler(limits, &stats);
  const Clock::time_point start;
  // Two chunk errors, a datagram without a full header and a seq equal to its count, then two over
  // a limit: 9 chunks against 4, and 9 bytes against 8.
  Feed(assembler,
       {std::string("\x1e\x0f", 2), Chunk(1, 2, 2, "x"), Chunk(2, 0, 9, "x"),
        Chunk(3, 0, 2, "123456789")},
       start);
  // Sets 4 and 5 wait; set 6 evicts set 4; at the expiry 5 and 6 are
  // dropped when the next chunk comes.
  Feed(assembler, {Chunk(4, 0, 2, "a"), Chunk(5, 0, 2, "b"), Chunk(6, 0, 2, "c")}, start);
  // Exactly at the expiry, which is enough. Set 7 has a single chunk and completes at once, so it
  // adds to no counter itself.
  Feed(assembler, {Chunk(7, 0, 1, "d")}, start + limits.expiry);
  EXPECT_EQ(stats.dropped_chunk_error.value(), 2u);
  EXPECT_EQ(stats.dropped_over_limit.value(), 2u);
  EXPECT_EQ(stats.dropped_chunk_set_evicted.value(), 1u);
  // Sets 5 and 6 only: set 4 was counted as evicted, and set 3 as over the limit.
  EXPECT_EQ(stats.dropped_chunk_set_expired.value(), 2u);
}

}  // namespace
}  // namespace gelf
