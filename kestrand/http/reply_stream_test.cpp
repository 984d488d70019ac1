/*
 * Drives a stream from both ends on one thread, with a counter as the wake function, to check byte
 * order, wake-ups, the cap and how the stream ends.
 */
#include "kestrand/http/reply_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace http {
namespace {

using State = ReplyStream::State;

TEST(ReplyStreamTest, HandsOverPushedBytesInOrderAndWakesOncePerTake) {
  ReplyStream stream(100);
  int wakes = 0;
  stream.SetWake([&] { ++wakes; });
  EXPECT_TRUE(stream.Push("a"));
  EXPECT_TRUE(stream.Push("bc"));
  EXPECT_EQ(wakes, 1) << "one wake-up until the connection takes";
  ReplyStream::Taken taken = stream.Take();
  EXPECT_EQ(taken.bytes, "abc");
  EXPECT_EQ(taken.state, State::kOpen);
  EXPECT_TRUE(stream.Take().bytes.empty());

  EXPECT_TRUE(stream.Push("d"));
  EXPECT_EQ(wakes, 2);
  stream.Close();
  EXPECT_TRUE(stream.closed());
  EXPECT_FALSE(stream.Push("e")) << "nothing after Close";
  taken = stream.Take();
  EXPECT_EQ(taken.bytes, "d") << "bytes before Close still go out";
  EXPECT_EQ(taken.state, State::kFinished);
}

TEST(ReplyStreamTest, PassingTheCapCutsTheClientOff) {
  ReplyStream stream(10);
  int wakes = 0;
  stream.SetWake([&] { ++wakes; });
  EXPECT_TRUE(stream.Push("0123456789"));
  EXPECT_FALSE(stream.Push("x"));
  EXPECT_TRUE(stream.cut_off());
  // No Take came between the two, so the second wake shows that a cut-off ignores the one still
  // pending.
  EXPECT_EQ(wakes, 2) << "the cut-off wakes the connection too";
  const ReplyStream::Taken taken = stream.Take();
  EXPECT_TRUE(taken.bytes.empty()) << "unread bytes are dropped";
  EXPECT_EQ(taken.state, State::kCutOff);
  // Zero bytes would fit under the cap; they are refused because the stream has ended.
  EXPECT_FALSE(stream.Push(""));

  // Taking makes room again.
  ReplyStream drained(10);
  EXPECT_TRUE(drained.Push("0123456789"));
  drained.Take();
  EXPECT_TRUE(drained.Push("0123456789"));
}

TEST(ReplyStreamTest, ARaisedCapTakesABurstAndStillCutsOffAfterIt) {
  ReplyStream stream(10);
  stream.RaiseCap(20);
  EXPECT_TRUE(stream.Push(std::string(25, 's')));
  // 25 + 5 is exactly 10 + 20: reaching the cap is allowed, passing it is not.
  EXPECT_TRUE(stream.Push("01234"));
  EXPECT_FALSE(stream.Push("x")) << "30 bytes is the raised cap";
  EXPECT_TRUE(stream.cut_off());

  ReplyStream unbounded(10);
  // Plain addition would wrap 10 + SIZE_MAX to 9, and the push of 1000 bytes would then fail.
  unbounded.RaiseCap(SIZE_MAX);  // no wrap-around to a small cap
  EXPECT_TRUE(unbounded.Push(std::string(1000, 'u')));
}

}  // namespace
}  // namespace http
