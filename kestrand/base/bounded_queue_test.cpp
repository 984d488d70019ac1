#include "kestrand/base/bounded_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace kestrand
