#include "kestrand/http/stream_session.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

#include "kestrand/http/client_write.h"

namespace http {
namespace {

namespace asio = boost::asio;
constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr size_t kDiscardBytes = 512;

// Reads and drops whatever the client sends while its stream is open; the
// end of its input or an error means it has gone.
asio::awaitable<void> WatchClient(std::shared_ptr<ClientConnection> connection,
                                  std::shared_ptr<ReplyStream> stream) {
  char discard[kDiscardBytes];
  for (;;) {
    auto [ec, read] = co_await connection->socket.async_read_some(asio::buffer(discard), kAsTuple);
    (void)read;
    if (ec) break;
  }
  stream->CutOff();
}

// Lists the stream as open for as long as it is sent, and stops its wake-ups
// when it is done (also when the coroutine is destroyed with the server).
class OpenStreamEntry {
 public:
  OpenStreamEntry(OpenStreams& open, std::shared_ptr<ReplyStream> stream)
      : open_(open), stream_(std::move(stream)) {
    open_.Add(stream_);
  }
  ~OpenStreamEntry() {
    stream_->CutOff();
    stream_->SetWake(nullptr);
    open_.Remove(stream_);
  }
  OpenStreamEntry(const OpenStreamEntry&) = delete;
  OpenStreamEntry& operator=(const OpenStreamEntry&) = delete;

 private:
  OpenStreams& open_;
  const std::shared_ptr<ReplyStream> stream_;
};

}  // namespace

void OpenStreams::Add(const std::shared_ptr<ReplyStream>& stream) {
  kestrand::MutexLock lock(mutex_);
  if (stopping_) {
    stream->CutOff();
    stream->SetWake(nullptr);
    return;
  }
  streams_.insert(stream);
}

void OpenStreams::Remove(const std::shared_ptr<ReplyStream>& stream) {
  kestrand::MutexLock lock(mutex_);
  streams_.erase(stream);
}

void OpenStreams::CutOffAll() {
  kestrand::MutexLock lock(mutex_);
  stopping_ = true;
  // A wake-up holds the server's executor: none may outlive the server.
  for (const std::shared_ptr<ReplyStream>& stream : streams_) {
    stream->CutOff();
    stream->SetWake(nullptr);
  }
}

asio::awaitable<void> SendStream(std::shared_ptr<ClientConnection> connection, ClientWaits& waits,
                                 OpenStreams& open, std::shared_ptr<ReplyStream> stream,
                                 ReplyFramer framer, int status, ReplyHeaders headers) {
  const auto executor = connection->socket.get_executor();  // the connection's strand
  auto wake = std::make_shared<asio::steady_timer>(executor);
  // A Push posts this; a cut-off also ends a write the client is not taking.
  std::weak_ptr<ReplyStream> weak_stream = stream;
  stream->SetWake([executor, wake, connection, weak_stream] {
    asio::post(executor, [wake, connection, weak_stream] {
      wake->cancel();
      const std::shared_ptr<ReplyStream> stream = weak_stream.lock();
      if (stream && stream->cut_off()) {
        boost::system::error_code ignored;
        connection->socket.cancel(ignored);
      }
    });
  });
  OpenStreamEntry entry(open, stream);

  ReplyStream::Taken taken = stream->Take();
  std::string bytes = framer.StreamHead(status, headers, taken.bytes);
  if (!framer.streams_body()) {
    co_await WriteToClient(connection, waits, std::move(bytes));
    co_return;
  }
  asio::co_spawn(executor, WatchClient(connection, stream), asio::detached);
  for (;;) {
    bytes += framer.StreamPiece(taken.bytes);
    if (taken.state == ReplyStream::State::kFinished) bytes += framer.StreamEnd();
    if (taken.state == ReplyStream::State::kCutOff) co_return;
    if (!bytes.empty() && !co_await WriteToClient(connection, waits, std::move(bytes))) co_return;
    bytes.clear();
    if (taken.state == ReplyStream::State::kFinished) co_return;
    taken = stream->Take();
    if (taken.bytes.empty() && taken.state == ReplyStream::State::kOpen) {
      // Nothing to send: sleep until a Push (or a cut-off) cancels the wait.
      // Take and this wait run on the strand without a break, so a wake-up
      // posted after Take always finds the wait.
      wake->expires_at(asio::steady_timer::time_point::max());
      co_await wake->async_wait(kAsTuple);
      taken = stream->Take();
    }
  }
}

}  // namespace http
