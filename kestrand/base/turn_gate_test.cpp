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

// Records the deliveries of runs, with the thread that made each.
class Deliveries {
 public:
  class Run : public Parcel {
   public:
    Run(Deliveries& deliveries, int id) : deliveries_(deliveries), id_(id) {}
    void Deliver() override {
      std::lock_guard lock(deliveries_.mutex_);
      deliveries_.made_.push_back({id_, std::this_thread::get_id()});
    }

   private:
    Deliveries& deliveries_;
    int id_;
  };

  std::vector<std::pair<int, std::thread::id>> made() {
    std::lock_guard lock(mutex_);
    return made_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<int, std::thread::id>> made_;
};

// Runs that finish before their turn leave their parcels and go on, on one
// thread here: a wait would never end. The run whose turn it is delivers
// its own and every one left after it.
TEST(TurnGateTest, ParcelsLeftAtTheGateAreDeliveredByTheRunBefore) {
  TurnGate gate;
  Deliveries deliveries;
  Deliveries::Run run_0(deliveries, 0), run_1(deliveries, 1), run_2(deliveries, 2),
      run_4(deliveries, 4);
  Turn turn_2(gate, 3, 5);
  Turn turn_1(gate, 2, 3);
  Turn turn_4(gate, 6, 7);  // after a gap: stays
  gate.Finish(turn_2, run_2);
  gate.Finish(turn_1, run_1);
  gate.Finish(turn_4, run_4);
  EXPECT_TRUE(deliveries.made().empty());
  Turn turn_0(gate, 0, 2);
  gate.Finish(turn_0, run_0);
  const std::thread::id me = std::this_thread::get_id();
  EXPECT_EQ(deliveries.made(),
            (std::vector<std::pair<int, std::thread::id>>{{0, me}, {1, me}, {2, me}}));
  gate.Collect(run_1);  // delivered: no wait
  // The gap's run, on a thread of its own, delivers the one left after it.
  std::thread gap([&] {
    Deliveries::Run run_3(deliveries, 3);
    Turn turn_3(gate, 5, 6);
    gate.Finish(turn_3, run_3);
  });
  gap.join();
  gate.Collect(run_4);
  const std::vector<std::pair<int, std::thread::id>> made = deliveries.made();
  ASSERT_EQ(made.size(), 5u);
  EXPECT_EQ(made[3].first, 3);
  EXPECT_EQ(made[4].first, 4);
  EXPECT_EQ(made[3].second, made[4].second);
  EXPECT_NE(made[4].second, me);
}

// A run that waits for its turn (to pass something on at once) gets it
// once the parcels before it are delivered, and keeps it to its end.
TEST(TurnGateTest, AWaitingRunGetsTheTurnAfterTheParcelsBeforeIt) {
  TurnGate gate;
  Deliveries deliveries;
  Deliveries::Run run_0(deliveries, 0), run_1(deliveries, 1), run_3(deliveries, 3);
  Turn turn_1(gate, 1, 2);
  gate.Finish(turn_1, run_1);
  Turn turn_3(gate, 3, 4);
  gate.Finish(turn_3, run_3);
  std::future<bool> waiting = std::async(std::launch::async, [&] {
    Deliveries::Run run_2(deliveries, 2);
    Turn turn(gate, 2, 3);
    const bool went = turn.Wait();
    EXPECT_EQ(deliveries.made().size(), 2u) << "the turn came before the runs ahead";
    gate.Finish(turn, run_2);
    return went;
  });
  Turn turn_0(gate, 0, 1);
  gate.Finish(turn_0, run_0);
  ASSERT_EQ(waiting.wait_for(testlib::kWaitBound), std::future_status::ready);
  EXPECT_TRUE(waiting.get());
  gate.Collect(run_3);
  std::vector<int> order;
  for (const auto& [id, thread] : deliveries.made()) order.push_back(id);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(TurnGateTest, CloseDropsTheParcelsLeftAtTheGate) {
  TurnGate gate;
  Deliveries deliveries;
  Deliveries::Run run_0(deliveries, 0), run_1(deliveries, 1);
  Turn turn_1(gate, 1, 2);
  gate.Finish(turn_1, run_1);
  std::future<void> collecting = std::async(std::launch::async, [&] { gate.Collect(run_1); });
  gate.Close();
  ASSERT_EQ(collecting.wait_for(testlib::kWaitBound), std::future_status::ready);
  Turn turn_0(gate, 0, 1);
  gate.Finish(turn_0, run_0);
  gate.Collect(run_0);
  EXPECT_TRUE(deliveries.made().empty());
}

TEST(TurnGateTest, ATurnWithoutAGateIsAlwaysHeld) {
  Turn alone;
  EXPECT_TRUE(alone.held());
  EXPECT_TRUE(alone.Wait());
  alone.End();
}

}  // namespace
}  // namespace kestrand
