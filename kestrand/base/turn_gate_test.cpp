#include "kestrand/base/turn_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/wait.h"

namespace kestrand {
namespace {

using namespace std::chrono_literals;

// Runs [0, 2), [2, 5), [5, 6), [6, 9) whose workers start last run first:
// each one's items are passed on only in its turn, so they come out in
// number order however the workers were scheduled.
TEST(TurnGateTest, RunsPassOnInNumberOrderWhateverOrderTheyFinish) {
  TurnGate gate;
  const std::vector<std::pair<uint64_t, uint64_t>> runs = {{0, 2}, {2, 5}, {5, 6}, {6, 9}};
  std::mutex mutex;
  std::vector<uint64_t> passed;
  std::vector<std::thread> workers;
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    workers.emplace_back([&, first = run->first, end = run->second] {
      Turn turn(gate, first, end);
      EXPECT_TRUE(turn.Wait());
      EXPECT_TRUE(turn.Wait());  // held: no second wait
      for (uint64_t n = first; n < end; ++n) {
        std::lock_guard lock(mutex);
        passed.push_back(n);
      }
      turn.End();
    });
    // The later runs are waiting before the earlier ones start.
    std::this_thread::sleep_for(20ms);
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(passed, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(TurnGateTest, ARunWithNothingToPassOnStillLetsTheNextGo) {
  TurnGate gate;
  std::future<bool> later = std::async(std::launch::async, [&] {
    Turn turn(gate, 3, 4);
    const bool went = turn.Wait();
    turn.End();
    return went;
  });
  Turn(gate, 0, 3).End();  // never waited for explicitly: End waits
  ASSERT_EQ(later.wait_for(testlib::kWaitBound), std::future_status::ready);
  EXPECT_TRUE(later.get());
}

TEST(TurnGateTest, CloseEndsEveryWait) {
  TurnGate gate;
  std::future<bool> waiting = std::async(std::launch::async, [&] {
    Turn turn(gate, 5, 6);  // the runs before it never come
    const bool went = turn.Wait();
    turn.End();
    return went;
  });
  gate.Close();
  ASSERT_EQ(waiting.wait_for(testlib::kWaitBound), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  Turn first(gate, 0, 1);
  EXPECT_FALSE(first.Wait()) << "a closed gate gives no turn, not even the first";
}

TEST(TurnGateTest, ATurnWithoutAGateIsAlwaysHeld) {
  Turn alone;
  EXPECT_TRUE(alone.held());
  EXPECT_TRUE(alone.Wait());
  alone.End();
}

}  // namespace
}  // namespace kestrand
