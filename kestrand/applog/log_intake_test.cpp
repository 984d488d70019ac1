#include "kestrand/applog/log_intake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <string>
#include <vector>

#include "testing/wait.h"

namespace kestrand {
namespace {

using namespace std::chrono_literals;

std::string Json(const std::string& short_message, size_t padding = 0) {
  return R"({"short_message":")" + short_message + R"(","_pad":")" + std::string(padding, 'x') +
         R"("})";
}

class LogIntakeTest : public ::testing::Test {
 protected:
  // The short messages on the queue now, in order.
  std::vector<std::string> Queued() {
    std::deque<LogMessage> taken;
    if (queue_.Size() > 0) queue_.PopBatch(taken, queue_.capacity());
    std::vector<std::string> texts;
    for (const LogMessage& m : taken) texts.push_back(m.message);
    return texts;
  }

  LogQueue queue_{kLogQueueCapacity, kLogQueueBytes, HeldBytes};
  LogIntake intake_{queue_};
};

// The later run decodes first, and its large message, decoded only in
// turn, waits too: the queue still gets the earlier run's messages first.
TEST_F(LogIntakeTest, RunsReachTheQueueInTurnWhicheverDecodesFirst) {
  TurnGate gate;
  std::future<void> later = std::async(std::launch::async, [&] {
    const std::unique_ptr<gelf::MessageSink> sink = intake_.NewSink();
    Turn turn(gate, 2, 4);
    sink->Take(Json("c"), turn);
    sink->Take(Json("large", kLargeMessageBytes), turn);
    if (turn.Wait()) sink->Deliver();
    turn.End();
  });
  EXPECT_NE(later.wait_for(300ms), std::future_status::ready) << "the later run did not wait";
  EXPECT_EQ(queue_.Size(), 0u);

  const std::unique_ptr<gelf::MessageSink> sink = intake_.NewSink();
  Turn turn(gate, 0, 2);
  sink->Take(Json("a"), turn);
  sink->Take(Json("b"), turn);
  EXPECT_EQ(queue_.Size(), 0u) << "kept until the turn";
  ASSERT_TRUE(turn.Wait());
  sink->Deliver();
  turn.End();
  ASSERT_EQ(later.wait_for(testlib::kWaitBound), std::future_status::ready);
  EXPECT_EQ(Queued(), (std::vector<std::string>{"a", "b", "c", "large"}));
}

// What a sink keeps for its turn is bounded: past about kLargeMessageBytes
// of text it takes the turn and queues what it has, and a large message
// goes at once, after what was kept.
TEST_F(LogIntakeTest, ASinkKeepsLittleBeforeItsTurn) {
  TurnGate gate;
  const std::unique_ptr<gelf::MessageSink> sink = intake_.NewSink();
  Turn turn(gate, 0, 6);
  const size_t third = kLargeMessageBytes / 3;
  sink->Take(Json("1", third), turn);
  sink->Take(Json("2", third), turn);
  EXPECT_FALSE(turn.held());
  sink->Take(Json("3", third), turn);  // over the bound with the first two
  EXPECT_TRUE(turn.held());
  EXPECT_EQ(Queued(), (std::vector<std::string>{"1", "2"}));
  sink->Take(Json("4"), turn);
  sink->Take(Json("large", kLargeMessageBytes), turn);
  sink->Take(Json("5"), turn);
  EXPECT_EQ(Queued(), (std::vector<std::string>{"3", "4", "large"}));
  sink->Deliver();
  turn.End();
  EXPECT_EQ(Queued(), (std::vector<std::string>{"5"}));
}

}  // namespace
}  // namespace kestrand
