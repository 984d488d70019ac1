#include "kestrand/base/bounded_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/wait.h"

namespace kestrand {
namespace {

using namespace std::chrono_literals;

// Items weigh their length.
size_t Length(const std::string& s) { return s.size(); }

TEST(BoundedQueueTest, PushWaitsWhileTheItemsWouldWeighTooMuch) {
  BoundedQueue<std::string> queue(10, 10, Length);
  queue.Push("123456");
  std::atomic<bool> pushed{false};
  std::thread producer([&] {
    queue.Push("12345");  // 11 bytes with the first
    pushed = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(pushed.load());
  EXPECT_EQ(queue.Pop(), "123456");
  producer.join();
  EXPECT_TRUE(pushed.load());
  EXPECT_EQ(queue.Pop(), "12345");
}

TEST(BoundedQueueTest, AnItemHeavierThanTheBoundPassesAlone) {
  BoundedQueue<std::string> queue(10, 4, Length);
  queue.Push("123456789");
  std::deque<std::string> batch;
  queue.PopBatch(batch, 10);
  EXPECT_EQ(batch, std::deque<std::string>{"123456789"});
}

// Starts `call` on a thread of its own and hands back its result. The thread
// shares ownership of the queue and is detached, so a call that never
// returns fails the test instead of hanging it.
template <typename Call>
auto Start(Call call) {
  using Result = decltype(call());
  std::promise<Result> promise;
  std::future<Result> result = promise.get_future();
  std::thread([call = std::move(call), promise = std::move(promise)]() mutable {
    promise.set_value(call());
  }).detach();
  return result;
}

bool Returned(const std::future<bool>& result, std::chrono::milliseconds within) {
  return result.wait_for(within) == std::future_status::ready;
}

using Queue = BoundedQueue<std::string>;

// A call that waits on a full (or, for the pops, empty) queue of capacity 2.
struct WaitingCall {
  const char* name;
  bool fill_first;
  std::function<bool(Queue&)> call;
};

const WaitingCall kWaitingCalls[] = {
    {"Push", true, [](Queue& q) { return q.Push("late"); }},
    {"PushAll", true,
     [](Queue& q) {
       std::vector<std::string> items = {"late1", "late2"};
       return q.PushAll(items);
     }},
    {"PushAll over capacity", false,
     [](Queue& q) {
       std::vector<std::string> items = {"1", "2", "3", "4"};
       return q.PushAll(items);
     }},
    {"PopBatch", false,
     [](Queue& q) {
       std::deque<std::string> out;
       return q.PopBatch(out, 10);
     }},
    {"PopBatchFor", false,
     [](Queue& q) {
       std::deque<std::string> out;
       return q.PopBatchFor(out, 10, std::chrono::hours(1));
     }},
};

TEST(BoundedQueueCloseTest, EndsEveryWaitAtOnceAndLaterCallsReturnFalse) {
  for (const WaitingCall& waiting : kWaitingCalls) {
    SCOPED_TRACE(waiting.name);
    auto queue = std::make_shared<Queue>(2);
    if (waiting.fill_first) {
      ASSERT_TRUE(queue->Push("a"));
      ASSERT_TRUE(queue->Push("b"));
    }
    std::future<bool> result = Start([queue, call = waiting.call] { return call(*queue); });
    // Waiting, not failing early: nothing it waits for can happen.
    EXPECT_FALSE(Returned(result, 100ms));

    queue->Close();
    ASSERT_TRUE(Returned(result, testlib::kWaitBound)) << "Close did not end the wait";
    EXPECT_FALSE(result.get());
    EXPECT_TRUE(queue->Empty()) << "the items held were not dropped";

    std::future<bool> later = Start([queue, call = waiting.call] { return call(*queue); });
    ASSERT_TRUE(Returned(later, testlib::kWaitBound)) << "a call after Close waited";
    EXPECT_FALSE(later.get());
    EXPECT_TRUE(queue->Empty());
  }
}

TEST(BoundedQueueCloseTest, DropsTheItemsHeld) {
  Queue queue(4);
  ASSERT_TRUE(queue.Push("a"));
  ASSERT_TRUE(queue.Push("b"));
  queue.Close();
  EXPECT_TRUE(queue.Empty());
  std::deque<std::string> out = {"kept"};
  EXPECT_FALSE(queue.PopBatch(out, 10));
  EXPECT_FALSE(queue.PopBatchFor(out, 10, 0ms));
  EXPECT_EQ(out, std::deque<std::string>{"kept"}) << "a pop after Close handed out items";
}

// A producer hands PushAll more than the queue holds at once while a
// consumer takes batches: every batch stays within both bounds, and the
// items come out whole and in order.
TEST(BoundedQueuePushAllTest, AddsInOrderWaitingForRoomItemByItem) {
  constexpr size_t kCapacity = 3;
  constexpr size_t kMaxBytes = 10;
  auto queue = std::make_shared<Queue>(kCapacity, kMaxBytes, Length);
  const std::vector<std::string> sent = {"a",
                                         "bb",
                                         "ccc",
                                         "dddd",
                                         "e",
                                         "f",
                                         "g",
                                         "hhhhh",
                                         "iiiii",
                                         "j",
                                         "heavier than the bound alone",
                                         "k",
                                         "l",
                                         "mmmmmm",
                                         "nnnn",
                                         "o"};
  std::future<bool> pushed =
      Start([queue, items = sent]() mutable { return queue->PushAll(items); });

  std::vector<std::string> received;
  bool first_batch = true;
  while (received.size() < sent.size()) {
    std::deque<std::string> batch;
    ASSERT_TRUE(queue->PopBatchFor(batch, 100, testlib::kWaitBound)) << "after " << received.size();
    if (first_batch) {
      // The first items arrived before the rest had room: PushAll does not
      // wait for room for the lot.
      EXPECT_FALSE(Returned(pushed, 0ms));
      first_batch = false;
    }
    EXPECT_LE(batch.size(), kCapacity);
    size_t bytes = 0;
    for (const std::string& item : batch) bytes += item.size();
    // Only an item heavier than the bound on its own may pass it, alone.
    EXPECT_TRUE(bytes <= kMaxBytes || batch.size() == 1)
        << bytes << " bytes in a batch of " << batch.size();
    received.insert(received.end(), batch.begin(), batch.end());
  }
  EXPECT_EQ(received, sent);
  ASSERT_TRUE(Returned(pushed, testlib::kWaitBound));
  EXPECT_TRUE(pushed.get());
  EXPECT_TRUE(queue->Empty());
}

}  // namespace
}  // namespace kestrand
