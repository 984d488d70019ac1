#include "kestrand/gelf/receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/buffer_paced_sender.h"
#include "testing/gelf_datagrams.h"
#include "testing/wait.h"

namespace gelf {
namespace {

using namespace std::chrono_literals;
using testlib::Chunk;
using testlib::Gzip;
using testlib::SplitIntoChunks;
using testlib::Zlib;

constexpr auto kWait = testlib::kWaitBound;

// What the handlers saw, with waits for it.
class Collector {
 public:
  void AddMessage(std::string m) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(m));
    changed_.notify_all();
  }
  void AddError(std::string e) {
    std::lock_guard lock(mutex_);
    errors_.push_back(std::move(e));
    changed_.notify_all();
  }
  std::vector<std::string> WaitMessages(size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kWait, [&] { return messages_.size() >= n; });
    return messages_;
  }
  std::vector<std::string> WaitErrors(size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kWait, [&] { return errors_.size() >= n; });
    return errors_;
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
  std::vector<std::string> errors_;
};

class ReceiverTest : public ::testing::Test {
 protected:
  // Messages are handled in the order sent, however many workers, so tests
  // can use a trailing probe message to know that everything before it was
  // handled.
  // With `make_sink`, the messages go to its sinks instead of the collector.
  void StartReceiver(size_t workers = 1, ReceiverLimits limits = {},
                     std::function<std::unique_ptr<MessageSink>()> make_sink = nullptr) {
    ReceiverOptions options;
    options.address = "127.0.0.1:0";
    options.workers = workers;
    options.limits = limits;
    options.make_sink = std::move(make_sink);
    options.on_message = [this](std::string m) {
      if (before_message_) before_message_(m);
      collector_.AddMessage(std::move(m));
    };
    options.on_error = [this](std::string_view sender, std::string_view error) {
      EXPECT_EQ(sender.rfind("127.0.0.1:", 0), 0u) << sender;
      collector_.AddError(std::string(error));
    };
    receiver_ = std::make_unique<Receiver>(std::move(options));
    kestrand::Status started = receiver_->Start();
    ASSERT_TRUE(started.ok()) << started.error();
    // Bursts are paced by the socket buffer the kernel granted, so none
    // overruns it, with or without the right to raise the limit.
    sender_ = std::make_unique<testlib::BufferPacedSender>(receiver_->port(),
                                                           receiver_->receive_buffer());
  }
  void Send(const std::string& datagram) { ASSERT_TRUE(sender_->Send(datagram)); }

  Collector collector_;
  // Runs on the worker before each message is collected (to hold it up).
  std::function<void(const std::string&)> before_message_;
  std::unique_ptr<Receiver> receiver_;
  std::unique_ptr<testlib::BufferPacedSender> sender_;
};

const std::string kMessage = R"({"host":"h1","short_message":"hello","level":6})";

TEST_F(ReceiverTest, EveryFormGivesTheSameMessage) {
  StartReceiver();
  std::vector<std::vector<std::string>> forms = {
      {kMessage},
      {Gzip(kMessage)},
      {Zlib(kMessage)},
      SplitIntoChunks(1, kMessage, 3),
      SplitIntoChunks(2, Gzip(kMessage), 2),
      SplitIntoChunks(3, Zlib(kMessage), 4),
  };
  std::vector<std::string> reversed = SplitIntoChunks(4, kMessage, 3);
  std::reverse(reversed.begin(), reversed.end());
  forms.push_back(reversed);
  std::vector<std::string> repeated = SplitIntoChunks(5, kMessage, 2);
  repeated.insert(repeated.begin() + 1, repeated[0]);
  forms.push_back(repeated);

  for (const auto& datagrams : forms) {
    for (const std::string& d : datagrams) Send(d);
  }
  const std::vector<std::string> got = collector_.WaitMessages(forms.size());
  EXPECT_EQ(got, std::vector<std::string>(forms.size(), kMessage));
  EXPECT_TRUE(collector_.WaitErrors(0).empty());
}

TEST_F(ReceiverTest, TinyAndUnknownDatagramsArePlain) {
  StartReceiver();
  for (const std::string d : {"", "x", "\x1f", "not json at all"}) Send(d);
  EXPECT_EQ(collector_.WaitMessages(4),
            (std::vector<std::string>{"", "x", "\x1f", "not json at all"}));
}

TEST_F(ReceiverTest, BadInputIsReportedAndTheReceiverGoesOn) {
  StartReceiver();
  Send(Chunk(9, 3, 2, "x"));
  Send("\x1f\x8b garbage");
  Send(std::string("\x78\x9c\xff\xff", 4));
  Send(Gzip(std::string(16 * 1024 * 1024, ' ')));  // 16 MiB from about 16 KiB
  Send("probe");
  EXPECT_EQ(collector_.WaitMessages(1), std::vector<std::string>{"probe"});
  EXPECT_EQ(collector_.WaitErrors(4),
            (std::vector<std::string>{
                "invalid seqNum(3) with seqCount(2)", "gzip: unknown compression method",
                "zlib: invalid block type", "gzip: decompressed message exceeds 8388608 bytes"}));
}

TEST_F(ReceiverTest, IncompleteSetsExpireWithoutAReport) {
  ReceiverLimits limits;
  limits.chunks.expiry = 300ms;
  StartReceiver(1, limits);
  const std::vector<std::string> chunks = SplitIntoChunks(1, kMessage, 2);
  Send(chunks[0]);
  // The set's age counts from when the reader took its first chunk, which a
  // busy machine may delay: a message sent after it and seen by the one
  // worker marks a moment after that, and the wait counts from there.
  Send("taken");
  ASSERT_EQ(collector_.WaitMessages(1), std::vector<std::string>{"taken"});
  std::this_thread::sleep_for(600ms);
  Send(chunks[1]);  // starts a new set that never completes
  Send("probe");
  EXPECT_EQ(collector_.WaitMessages(2), (std::vector<std::string>{"taken", "probe"}));
  EXPECT_TRUE(collector_.WaitErrors(0).empty());
}

TEST_F(ReceiverTest, ABlockedHandlerDoesNotLoseDatagrams) {
  // Workers stuck in the handler (a full log queue) leave the reading going:
  // datagrams wait in the hand-off queue and the socket buffer.
  std::mutex gate;
  gate.lock();
  ReceiverOptions options;
  options.address = "127.0.0.1:0";
  options.workers = 2;
  std::atomic<int> handled{0};
  options.on_message = [&](std::string) {
    std::lock_guard wait(gate);
    ++handled;
  };
  Receiver receiver(std::move(options));
  ASSERT_TRUE(receiver.Start().ok());
  // While every worker is stuck, the reader alone takes the datagrams off
  // the socket: the sender waits for room in the granted buffer, so a
  // reader that stopped reading fails the sending, and a lost datagram
  // fails the count.
  testlib::BufferPacedSender sender(receiver.port(), receiver.receive_buffer());
  constexpr int kCount = 2000;
  int refused = 0;
  for (int i = 0; i < kCount; ++i) {
    if (!sender.Send("{\"n\":" + std::to_string(i) + "}")) ++refused;
  }
  gate.unlock();
  EXPECT_EQ(refused, 0) << "the reader stopped taking datagrams while the workers were stuck";
  testlib::WaitUntil([&] { return handled.load() == kCount; });
  EXPECT_EQ(handled.load(), kCount);
}

TEST_F(ReceiverTest, ChunkSetsAreJoinedInTheOrderTheirChunksArrived) {
  // A worker held up while others make room for over 1,000 newer sets must
  // not cost a set whose chunks arrived together: the reader joins sets in
  // arrival order, so "oldest" is oldest on the wire.
  std::mutex gate;
  gate.lock();
  before_message_ = [&](const std::string& m) {
    if (m.starts_with("block")) {
      std::lock_guard wait(gate);
    }
  };
  // The limits the count of drops depends on, set here: no set may expire
  // however slowly a loaded machine reads the flood.
  ReceiverLimits limits;
  limits.chunks.max_pending_sets = 1000;
  limits.chunks.expiry = std::chrono::hours(1);
  StartReceiver(2, limits);

  Send("block");
  for (const std::string& chunk : SplitIntoChunks(7, kMessage, 2)) Send(chunk);
  constexpr int kFlood = 1100;  // new sets, each one chunk of two
  for (int i = 0; i < kFlood; ++i) Send(Chunk(1000 + i, 0, 2, "x"));
  // One set dropped for each beyond the limit, by the reader while the
  // worker is held (later runs wait for its turn, their error lines too).
  const size_t drops = kFlood - limits.chunks.max_pending_sets;
  testlib::WaitUntil([&] { return receiver_->stats().dropped_chunk_set_evicted.value() >= drops; });
  EXPECT_EQ(receiver_->stats().dropped_chunk_set_evicted.value(), drops);
  gate.unlock();
  EXPECT_EQ(collector_.WaitErrors(drops).size(), drops);
  EXPECT_EQ(collector_.WaitMessages(2), (std::vector<std::string>{"block", kMessage}));
  receiver_->Stop();  // before the gate goes
}

TEST_F(ReceiverTest, ManyWorkersDeliverEveryMessageInOrder) {
  StartReceiver(4);
  constexpr int kCount = 500;
  std::vector<std::string> sent;
  for (int i = 0; i < kCount; ++i) {
    const std::string m = "{\"n\":" + std::to_string(i) + "}";
    sent.push_back(m);
    switch (i % 3) {
      case 0:
        Send(m);
        break;
      case 1:
        Send(Gzip(m));
        break;
      default:
        for (const std::string& c : SplitIntoChunks(1000 + i, m, 2)) Send(c);
    }
  }
  EXPECT_EQ(collector_.WaitMessages(kCount), sent);
}

// A chunked message takes its place when its last chunk arrives; items
// that yield no message (errors, and a set's chunk reassembled by a worker)
// give theirs up without holding later messages back.
TEST_F(ReceiverTest, AChunkedMessageTakesItsPlaceAtItsLastChunk) {
  StartReceiver(4);
  const std::vector<std::string> a = SplitIntoChunks(1, "A", 2);
  const std::vector<std::string> b = SplitIntoChunks(2, "B", 2);
  // A message chunked twice over: its inner chunks, each carried by a set.
  const std::vector<std::string> inner = SplitIntoChunks(3, "inner", 2);
  const std::vector<std::string> outer_0 = SplitIntoChunks(4, inner[0], 2);
  const std::vector<std::string> outer_1 = SplitIntoChunks(5, inner[1], 2);
  const std::vector<std::string> datagrams = {
      a[0],
      "m1",
      b[0],
      b[1],
      "\x1f\x8b garbage",
      "m2",
      a[1],
      Gzip(std::string(16 * 1024 * 1024, ' ')),  // over the limit
      Chunk(9, 3, 2, "x"),
      "m3",
      outer_0[0],
      outer_0[1],
      "m4",
      outer_1[0],
      outer_1[1],
      "m5"};
  for (const std::string& d : datagrams) Send(d);

  std::vector<std::string> got = collector_.WaitMessages(8);
  // The inner message goes where the worker that completed it was: at
  // either outer set's place, as the two workers met the assembler.
  const auto twice_chunked = std::find(got.begin(), got.end(), "inner");
  ASSERT_NE(twice_chunked, got.end());
  got.erase(twice_chunked);
  EXPECT_EQ(got, (std::vector<std::string>{"m1", "B", "m2", "A", "m3", "m4", "m5"}));
  EXPECT_EQ(collector_.WaitErrors(3).size(), 3u);
}

// Plain, gzip and zlib messages of different sizes, so the workers' runs
// take different times; message `i` begins {"n":i, as JSON.
constexpr std::string_view kNumberKey = R"({"n":)";
std::string BurstDatagram(int i) {
  const auto text = [i](size_t padding) {
    return std::string(kNumberKey) + std::to_string(i) + R"(,"pad":")" + std::string(padding, 'x') +
           R"("})";
  };
  switch (i % 3) {
    case 0:
      return text(static_cast<size_t>(i % 13) * 64);
    case 1:
      return Gzip(text(static_cast<size_t>(i % 7) * 4096));
    default:
      return Zlib(text(static_cast<size_t>(i % 5) * 8192));
  }
}

// What the workers' sinks do with their runs, as the log intake does it:
// each takes its messages in parallel with the others, keeps them and
// passes them on in turn. The first message's Take waits until another
// worker has taken one, so one run at least is taken before an earlier one.
class Recorder {
 public:
  class Sink : public MessageSink {
   public:
    explicit Sink(Recorder& recorder) : recorder_(recorder) {}
    void Take(std::string message, kestrand::Turn&) override {
      recorder_.Took(message);
      kept_.push_back(std::stoi(message.substr(kNumberKey.size())));
    }
    void Deliver() override {
      std::lock_guard lock(recorder_.mutex_);
      recorder_.delivered_.insert(recorder_.delivered_.end(), kept_.begin(), kept_.end());
      kept_.clear();
    }

   private:
    Recorder& recorder_;
    std::vector<int> kept_;
  };

  std::vector<int> delivered() {
    std::lock_guard lock(mutex_);
    return delivered_;
  }
  // Whether the first message's worker saw another take one meanwhile.
  bool runs_overlapped() const { return runs_overlapped_; }

 private:
  void Took(const std::string& message) {
    const std::thread::id me = std::this_thread::get_id();
    {
      std::lock_guard lock(mutex_);
      takers_.insert(me);
    }
    if (!message.starts_with(std::string(kNumberKey) + "0,")) return;
    runs_overlapped_ = testlib::WaitUntil([&] {
                         std::lock_guard lock(mutex_);
                         return takers_.size() > 1;
                       }).has_value();
  }

  std::mutex mutex_;
  std::vector<int> delivered_;
  std::set<std::thread::id> takers_;
  std::atomic<bool> runs_overlapped_{false};
};

TEST_F(ReceiverTest, ABurstFromOneSocketIsDeliveredInTheOrderSent) {
  Recorder recorder;
  StartReceiver(4, {}, [&recorder] { return std::make_unique<Recorder::Sink>(recorder); });
  constexpr int kCount = 10000;
  std::vector<int> sent;
  for (int i = 0; i < kCount; ++i) {
    Send(BurstDatagram(i));
    sent.push_back(i);
  }
  testlib::WaitUntil([&] { return recorder.delivered().size() >= sent.size(); });
  EXPECT_EQ(recorder.delivered(), sent);
  EXPECT_TRUE(recorder.runs_overlapped());
  EXPECT_TRUE(collector_.WaitErrors(0).empty());
}

TEST_F(ReceiverTest, ABusyPortFailsToStart) {
  StartReceiver();
  ReceiverOptions options;
  options.address = "127.0.0.1:" + std::to_string(receiver_->port());
  options.on_message = [](std::string) {};
  Receiver second(std::move(options));
  kestrand::Status status = second.Start();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "listen udp " + std::string("127.0.0.1:") +
                                std::to_string(receiver_->port()) +
                                ": bind: Address already in use");
  ReceiverOptions bad;
  bad.address = "nonsense";
  EXPECT_EQ(Receiver(std::move(bad)).Start().error(),
            "listen udp nonsense: address nonsense: missing port in address");
}

}  // namespace
}  // namespace gelf
