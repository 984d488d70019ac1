// Streamed replies on the real server: pushed bytes arrive in order while
// the stream stays open, a client that does not read is cut off without
// holding up the pusher, a client that leaves is noticed, and open streams
// hold no handler thread.
#include <gtest/gtest.h>
#include <poll.h>

#include <boost/beast/http.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kestrand/http/reply_stream.h"
#include "kestrand/http/router.h"
#include "kestrand/http/server.h"
#include "testing/http_client.h"
#include "testing/wait.h"

namespace http {
namespace {

namespace bhttp = boost::beast::http;
using namespace std::chrono_literals;
using testlib::Client;

constexpr auto kPatience = 10s;

// Reads what the server sends on `client`, up to a deadline.
class RawReader {
 public:
  explicit RawReader(Client& client) : client_(client) {}

  // Reads until the bytes so far contain `text`; false at the deadline or
  // when the connection ends first.
  bool ReadUntil(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (received_.find(text) == std::string::npos) {
      if (!ReadSome(deadline)) return false;
    }
    return true;
  }
  // Reads until the server closes the connection; false at the deadline.
  bool ReadToEnd() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (ReadSome(deadline)) {
    }
    return closed_;
  }
  const std::string& received() const { return received_; }

 private:
  bool ReadSome(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (closed_ || left.count() <= 0) return false;
    pollfd ready{client_.socket().native_handle(), POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) != 1) return false;
    char bytes[64 * 1024];
    boost::beast::error_code ec;
    const size_t read = client_.socket().read_some(boost::asio::buffer(bytes), ec);
    received_.append(bytes, read);
    if (ec) closed_ = true;
    return !ec;
  }

  Client& client_;
  std::string received_;
  bool closed_ = false;
};

// The body of a whole reply in `wire`, or "(unparsable)".
std::string BodyOf(const std::string& wire) {
  bhttp::response_parser<bhttp::string_body> parser;
  parser.eager(true);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(wire), ec);
  return !ec && parser.is_done() ? parser.get().body() : "(unparsable)";
}

class StreamTest : public ::testing::Test {
 protected:
  // "/events" opens a stream on the I/O thread and hands it to the test,
  // which plays the producer; "/short" runs on a handler thread.
  void Start(ServerOptions options = {}) {
    router_.Handle(
        "/events",
        [this](ResponseWriter& w, const Request&) {
          w.SetHeader("Content-Type", "text/event-stream");
          std::shared_ptr<ReplyStream> stream = w.OpenStream();
          ASSERT_NE(stream, nullptr);
          std::lock_guard lock(mutex_);
          streams_.push_back(std::move(stream));
        },
        Runs::kOnIoThread);
    router_.Handle("/short", [](ResponseWriter& w, const Request&) { w.Write("short"); });
    server_ = ServeRouter(router_, options);
    kestrand::Status listening = server_->Listen("127.0.0.1:0");
    ASSERT_TRUE(listening.ok()) << listening.error();
    server_->Start();
  }
  void TearDown() override {
    if (server_) server_->Stop();
  }
  std::unique_ptr<Client> OpenStreamClient() {
    auto client = std::make_unique<Client>(server_->port());
    client->Send("GET", "/events");
    return client;
  }
  size_t StreamCount() {
    std::lock_guard lock(mutex_);
    return streams_.size();
  }
  std::shared_ptr<ReplyStream> StreamAt(size_t i) {
    std::lock_guard lock(mutex_);
    return streams_.at(i);
  }

  Router router_;
  std::mutex mutex_;
  // Declared before the server: streams outlive it, as a producer's would.
  std::vector<std::shared_ptr<ReplyStream>> streams_;  // guarded by mutex_
  std::unique_ptr<Server> server_;
};

TEST_F(StreamTest, DeliversPushedChunksInOrderWhileOpen) {
  Start();
  std::unique_ptr<Client> client = OpenStreamClient();
  ASSERT_TRUE(testlib::WaitUntil([&] { return StreamCount() == 1; }));
  std::shared_ptr<ReplyStream> stream = StreamAt(0);
  RawReader reader(*client);

  ASSERT_TRUE(stream->Push("data: first\n\n"));
  ASSERT_TRUE(reader.ReadUntil("data: first\n\n")) << "sent while the stream is open";
  EXPECT_NE(reader.received().find("Content-Type: text/event-stream\r\n"), std::string::npos);
  EXPECT_NE(reader.received().find("Transfer-Encoding: chunked\r\n"), std::string::npos);

  std::string expected = "data: first\n\n";
  std::thread producer([&] {
    for (int i = 0; i < 200; ++i) {
      const std::string event = "data: " + std::to_string(i) + "\n\n";
      EXPECT_TRUE(stream->Push(event));
      expected += event;
    }
    stream->Close();
  });
  producer.join();
  ASSERT_TRUE(reader.ReadToEnd()) << "the connection ends with the stream";
  EXPECT_EQ(BodyOf(reader.received()), expected);
  EXPECT_FALSE(stream->Push("late"));
}

TEST_F(StreamTest, AClientThatDoesNotReadIsCutOffAtTheCap) {
  ServerOptions options;
  options.stream_buffer_bytes = 64 * 1024;
  Start(options);
  std::unique_ptr<Client> silent = OpenStreamClient();
  ASSERT_TRUE(testlib::WaitUntil([&] { return StreamCount() == 1; }));
  std::shared_ptr<ReplyStream> stream = StreamAt(0);

  // Far more than the socket buffers and the cap hold together.
  constexpr size_t kPiece = 16 * 1024;
  constexpr size_t kMostPieces = 16 * 1024;  // 256 MiB
  const std::string piece(kPiece, 'e');
  size_t pushed = 0;
  const auto started = std::chrono::steady_clock::now();
  while (pushed < kMostPieces && stream->Push(piece)) {
    ++pushed;
    // Gives the connection's coroutine a chance to write, as a real
    // producer's pace would.
    if (pushed % 64 == 0) std::this_thread::sleep_for(1ms);
  }
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(pushed, kMostPieces) << "never cut off";
  EXPECT_TRUE(stream->cut_off());
  EXPECT_LT(took, kPatience) << "the pusher was held up";

  RawReader reader(*silent);
  EXPECT_TRUE(reader.ReadToEnd()) << "the server closes the connection";
  EXPECT_LT(reader.received().size(), (pushed + 1) * kPiece) << "unread bytes are dropped";
  EXPECT_EQ(testlib::Fetch(server_->port(), "GET", "/short").body, "short") << "the server goes on";
}

TEST_F(StreamTest, TheProducerLearnsThatTheClientLeft) {
  Start();
  std::unique_ptr<Client> client = OpenStreamClient();
  ASSERT_TRUE(testlib::WaitUntil([&] { return StreamCount() == 1; }));
  std::shared_ptr<ReplyStream> stream = StreamAt(0);
  ASSERT_TRUE(stream->Push("data: x\n\n"));
  client.reset();
  EXPECT_TRUE(testlib::WaitUntil([&] { return stream->closed(); }));
  EXPECT_FALSE(stream->Push("data: y\n\n"));
}

TEST_F(StreamTest, ManyOpenStreamsHoldNoHandlerThread) {
  ServerOptions options;
  options.handler_threads = 16;
  Start(options);
  constexpr size_t kStreams = 50;  // more than the handler threads
  std::vector<std::unique_ptr<Client>> clients;
  for (size_t i = 0; i < kStreams; ++i) clients.push_back(OpenStreamClient());
  ASSERT_TRUE(testlib::WaitUntil([&] { return StreamCount() == kStreams; }));

  std::future<std::string> page = std::async(
      std::launch::async, [&] { return testlib::Fetch(server_->port(), "GET", "/short").body; });
  ASSERT_EQ(page.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(page.get(), "short");

  // Streams are listed in the order the server took the requests, not the
  // order the clients sent them: every client gets the same event.
  for (size_t i = 0; i < kStreams; ++i) EXPECT_TRUE(StreamAt(i)->Push("data: all\n\n"));
  for (size_t i = 0; i < kStreams; ++i) {
    RawReader reader(*clients[i]);
    EXPECT_TRUE(reader.ReadUntil("data: all\n\n")) << i;
  }

  // Stopping the server ends every stream; the producer still holds them.
  server_->Stop();
  for (size_t i = 0; i < kStreams; ++i) EXPECT_FALSE(StreamAt(i)->Push("late")) << i;
}

}  // namespace
}  // namespace http
