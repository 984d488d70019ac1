/*
 * Runs the listener against real loopback sockets on ports the kernel picks. The first test calls
 * WaitReadable and Wake directly. The others use a fixture that runs ReceiveLoop on its own thread
 * with a sink that writes down each call, while the test thread waits for the expected records to
 * appear. Several tests send before they start the loop, so that the datagrams queue in the socket
 * and can be received as batches.
 */
#include "kestrand/net/udp_listener.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kestrand/base/mutex.h"
#include "kestrand/net/net_address.h"
#include "testing/udp_sender.h"
#include "testing/wait.h"

namespace kestrand {
namespace {

using namespace std::chrono_literals;

// A failed ASSERT_TRUE returns from this helper only; the test itself goes on.
void SendTo(uint16_t port, const std::string& bytes) {
  ASSERT_TRUE(testlib::UdpSender(port).Send(bytes));
}

TEST(UdpListener, WaitsForADatagramAndStopsWaitingForGoodOnceWoken) {
  UdpListener listener;
  ASSERT_TRUE(listener.Open("127.0.0.1:0", 1 << 20).ok());
  ASSERT_NE(listener.port(), 0);
  EXPECT_GT(listener.receive_buffer(), 0);
  EXPECT_FALSE(listener.WaitReadable(10ms)) << "nothing was sent";

  SendTo(listener.port(), "x");
  // Waiting leaves the datagram on the socket, so it is read by hand further down.
  EXPECT_TRUE(listener.WaitReadable(10s));

  // A reader asleep without end is woken, and so is every later wait, even
  // with the datagram still unread.
  std::thread waker([&] {
    // Gives the wait below time to fall asleep. Should Wake come first all the same, the wait
    // returns at once and the result is no different.
    std::this_thread::sleep_for(50ms);
    listener.Wake();
  });
  ::recv(listener.fd(), nullptr, 0, 0);
  // The socket is empty again by now, so it is Wake that has to end this wait.
  EXPECT_FALSE(listener.WaitReadable(-1ms));
  waker.join();
  SendTo(listener.port(), "y");
  // Both descriptors are ready here, and the wake must win over the waiting datagram.
  EXPECT_FALSE(listener.WaitReadable(-1ms));
}

// Records what the receive loop hands it; while the socket is empty it
// waits on the listener, as the intakes do.
//
// Threads: the receive thread calls the On* methods, the test thread reads
// copies; `mutex_` guards everything recorded.
class RecordingSink : public DatagramSink {
 public:
  // Holds copies, because the loop reuses its buffers for the next batch.
  struct Datagram {
    std::string bytes;
    std::string sender;
  };

  RecordingSink(UdpListener& listener, bool stop_at_batch_end)
      : listener_(listener), stop_at_batch_end_(stop_at_batch_end) {}

  void OnDatagram(std::span<const uint8_t> bytes, const sockaddr_storage& sender) override {
    // Built before the lock is taken, so the mutex is held only for the two appends.
    Datagram datagram{std::string(bytes.begin(), bytes.end()),
                      AddressText(reinterpret_cast<const sockaddr*>(&sender), sizeof sender)};
    MutexLock lock(mutex_);
    // Has to come before the move below, which empties `datagram`.
    events_.push_back("datagram " + datagram.bytes);
    datagrams_.push_back(std::move(datagram));
  }
  bool OnBatchEnd() override {
    MutexLock lock(mutex_);
    events_.push_back("batch end");
    return !stop_at_batch_end_;
  }
  void OnIdle() override {
    {
      // The lock ends with this block, before the wait. Held any longer, it would keep the test
      // thread from reading the records while the loop sleeps.
      MutexLock lock(mutex_);
      events_.push_back("idle");
    }
    // Sleeps until a datagram or Wake comes, so an empty socket adds one event instead of a stream
    // of them.
    listener_.WaitReadable(std::chrono::milliseconds(-1));
  }
  void OnReceiveError(const std::string& text) override {
    MutexLock lock(mutex_);
    events_.push_back("error " + text);
  }

  std::vector<Datagram> datagrams() const {
    MutexLock lock(mutex_);
    return datagrams_;
  }
  std::vector<std::string> events() const {
    MutexLock lock(mutex_);
    return events_;
  }
  size_t count(const std::string& event) const {
    MutexLock lock(mutex_);
    return static_cast<size_t>(std::count(events_.begin(), events_.end(), event));
  }

 private:
  UdpListener& listener_;
  const bool stop_at_batch_end_;
  mutable Mutex mutex_;
  std::vector<Datagram> datagrams_ GUARDED_BY(mutex_);
  std::vector<std::string> events_ GUARDED_BY(mutex_);
};

// A listener on loopback with its sink, shared with the receive thread.
struct Receiver {
  explicit Receiver(bool stop_at_batch_end) : sink(listener, stop_at_batch_end) {}
  // Declared before `sink`, so it is built before the sink takes its reference and destroyed after
  // it.
  UdpListener listener;
  RecordingSink sink;
};

// Runs ReceiveLoop on a detached thread that shares the receiver, so a loop
// that never ends fails the test instead of hanging it.
class UdpListenerLoopTest : public ::testing::Test {
 protected:
  // Only opens the socket; nothing is read until StartLoop, so a test can queue datagrams first.
  void Open(bool stop_at_batch_end = false) {
    receiver_ = std::make_shared<Receiver>(stop_at_batch_end);
    ASSERT_TRUE(receiver_->listener.Open("127.0.0.1:0", 1 << 20).ok());
  }
  // Also runs after a failed assertion, so the loop is told to stop either way. The wait is
  // bounded; a loop that is still running keeps the Receiver alive through its own shared_ptr.
  void TearDown() override {
    if (receiver_ == nullptr) return;
    receiver_->listener.Wake();
    if (loop_.valid()) loop_.wait_for(testlib::kWaitBound);
  }

  // The thread owns the promise, and the lambda is mutable because set_value changes it. A future
  // made from a promise does not block when destroyed, as one from std::async would, so a stuck
  // loop cannot hang the fixture.
  void StartLoop(size_t datagram_bytes) {
    std::promise<void> ended;
    loop_ = ended.get_future();
    std::thread([receiver = receiver_, ended = std::move(ended), datagram_bytes]() mutable {
      receiver->listener.ReceiveLoop(datagram_bytes, receiver->sink);
      ended.set_value();
    }).detach();
  }
  // Needs StartLoop first, since a future without a promise behind it must not be waited on.
  bool LoopEnded(std::chrono::milliseconds within) {
    return loop_.wait_for(within) == std::future_status::ready;
  }
  void Send(testlib::UdpSender& sender, const std::string& bytes) {
    ASSERT_TRUE(sender.Send(bytes)) << bytes;
  }
  // Asks for at least `count`, so a test that needs the exact number checks it afterwards.
  bool Received(size_t count) {
    return testlib::WaitUntil([&] { return receiver_->sink.datagrams().size() >= count; })
        .has_value();
  }

  std::shared_ptr<Receiver> receiver_;
  std::future<void> loop_;
};

TEST_F(UdpListenerLoopTest, DatagramsArriveWholeAndInOrderWithTheirSender) {
  Open();
  testlib::UdpSender first(receiver_->listener.port());
  testlib::UdpSender second(receiver_->listener.port());
  // More than one batch, of sizes up to the buffer's, from two senders.
  constexpr size_t kBuffer = 64;
  std::vector<std::string> sent;
  // 2 * 32 + 5 makes 69 datagrams, so even full batches need a third one.
  for (size_t i = 0; i < 2 * UdpListener::kReceiveBatch + 5; ++i) {
    const std::string number = std::to_string(i) + ":";
    // The number makes each datagram unique, and the modulo keeps the whole below the buffer size.
    // For i = 10 the prefix has 3 bytes and the filler 70 % 61 = 9, which makes 12.
    sent.push_back(number + std::string(i * 7 % (kBuffer - number.size()), 'a' + i % 26));
  }
  sent.push_back(std::string(kBuffer, 'z'));  // fills the buffer exactly
  sent.push_back("");                         // empty, yet a datagram
  // Every third datagram, from the first on, comes from `second`. That is why got[0] gives its
  // address below and got[1] gives that of `first`.
  for (size_t i = 0; i < sent.size(); ++i) Send(i % 3 == 0 ? second : first, sent[i]);
  StartLoop(kBuffer);
  ASSERT_TRUE(Received(sent.size()));

  const std::vector<RecordingSink::Datagram> got = receiver_->sink.datagrams();
  ASSERT_EQ(got.size(), sent.size());
  const std::string first_address = got[1].sender;
  const std::string second_address = got[0].sender;
  EXPECT_EQ(first_address.rfind("127.0.0.1:", 0), 0u) << first_address;
  EXPECT_EQ(second_address.rfind("127.0.0.1:", 0), 0u) << second_address;
  EXPECT_NE(first_address, second_address);
  // Comparing index by index checks the order as well as the bytes.
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE("datagram " + std::to_string(i));
    EXPECT_EQ(got[i].bytes, sent[i]);
    EXPECT_EQ(got[i].sender, i % 3 == 0 ? second_address : first_address);
  }
}

TEST_F(UdpListenerLoopTest, ADatagramLongerThanTheBufferIsCutAndTheRestDropped) {
  Open();
  testlib::UdpSender sender(receiver_->listener.port());
  // The lengths 16, 5, 8 and 9 lie on both sides of the 8-byte buffer. A cut tail must not turn up
  // as a datagram of its own.
  Send(sender, "0123456789abcdef");
  Send(sender, "short");
  Send(sender, "exactly8");
  Send(sender, "nine char");
  StartLoop(8);
  ASSERT_TRUE(Received(4));
  std::vector<std::string> got;
  for (const RecordingSink::Datagram& d : receiver_->sink.datagrams()) got.push_back(d.bytes);
  EXPECT_EQ(got, (std::vector<std::string>{"01234567", "short", "exactly8", "nine cha"}));
}

TEST_F(UdpListenerLoopTest, CallsOnIdleWhenTheSocketIsEmpty) {
  Open();
  StartLoop(64);
  // The loop must have found the socket empty before anything is sent, or the datagram could come
  // first in the records.
  ASSERT_TRUE(testlib::WaitUntil([&] { return receiver_->sink.count("idle") >= 1; }));
  testlib::UdpSender sender(receiver_->listener.port());
  Send(sender, "x");
  ASSERT_TRUE(testlib::WaitUntil([&] { return receiver_->sink.count("idle") >= 2; }));
  const std::vector<std::string> events = receiver_->sink.events();
  // Protects the iterator arithmetic below, which needs four events to be there.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4),
            (std::vector<std::string>{"idle", "datagram x", "batch end", "idle"}));
}

TEST_F(UdpListenerLoopTest, OnBatchEndReturningFalseEndsTheLoop) {
  Open(/*stop_at_batch_end=*/true);
  testlib::UdpSender sender(receiver_->listener.port());
  const std::vector<std::string> sent = {"a", "b", "c"};
  for (const std::string& bytes : sent) Send(sender, bytes);
  // Makes sure a datagram is there before the loop starts, so it has a batch to end. Only one is
  // awaited, so that batch may hold one, two or three.
  ASSERT_TRUE(receiver_->listener.WaitReadable(testlib::kWaitBound));
  StartLoop(64);
  ASSERT_TRUE(LoopEnded(testlib::kWaitBound)) << "the loop went on after OnBatchEnd said stop";
  // Shows that the sink's answer ended the loop, and not a wake.
  EXPECT_FALSE(receiver_->listener.woken());
  EXPECT_EQ(receiver_->sink.count("batch end"), 1u);
  // However many datagrams the one batch held, they are the first ones.
  const std::vector<RecordingSink::Datagram> got = receiver_->sink.datagrams();
  ASSERT_FALSE(got.empty());
  ASSERT_LE(got.size(), sent.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].bytes, sent[i]);
}

TEST_F(UdpListenerLoopTest, WakeFromAnotherThreadEndsTheLoop) {
  Open();
  StartLoop(64);
  ASSERT_TRUE(testlib::WaitUntil([&] { return receiver_->sink.count("idle") >= 1; }));
  // Nothing signals that a loop is still running, so 100 ms without an end has to do as proof.
  EXPECT_FALSE(LoopEnded(std::chrono::milliseconds(100))) << "the loop ended before Wake";
  receiver_->listener.Wake();
  ASSERT_TRUE(LoopEnded(testlib::kWaitBound)) << "Wake did not end the loop";
  EXPECT_TRUE(receiver_->sink.datagrams().empty());
}

// The flag is tested before the first receive, so the waiting datagram stays unread and the sink
// gets no call at all, not even OnIdle.
TEST_F(UdpListenerLoopTest, ALoopStartedAfterWakeEndsAtOnce) {
  Open();
  testlib::UdpSender sender(receiver_->listener.port());
  Send(sender, "never read");
  receiver_->listener.Wake();
  StartLoop(64);
  ASSERT_TRUE(LoopEnded(testlib::kWaitBound));
  EXPECT_TRUE(receiver_->sink.events().empty());
}

}  // namespace
}  // namespace kestrand
