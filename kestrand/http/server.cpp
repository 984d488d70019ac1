#include "kestrand/http/server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "kestrand/http/client_waits.h"
#include "kestrand/http/client_write.h"
#include "kestrand/http/content_sniff.h"
#include "kestrand/http/handler_threads.h"
#include "kestrand/http/peer_address.h"
#include "kestrand/http/reply_framing.h"
#include "kestrand/http/reply_stream.h"
#include "kestrand/http/router.h"
#include "kestrand/http/status_codes.h"
#include "kestrand/http/stream_session.h"
#include "kestrand/net/net_address.h"

namespace http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using kestrand::Status;
constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

constexpr auto kStopPollInterval = std::chrono::milliseconds(100);
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
// A reply write that takes longer than this counts as waiting on the client.
constexpr auto kClientWaitGrace = std::chrono::milliseconds(5);

// One request's reply. Handler calls arrive on one thread (a handler thread,
// or the I/O thread for replies made there); the connection coroutine reads
// the collected reply only after the handler has returned, so no member
// needs a lock.
class Exchange final : public ResponseWriter {
 public:
  Exchange(std::shared_ptr<ClientConnection> connection, ClientWaits& waits,
           HandlerThreads& threads, RequestFraming request, size_t buffer_limit,
           size_t stream_buffer_limit, const std::atomic<bool>& stopping)
      : connection_(std::move(connection)),
        waits_(waits),
        threads_(threads),
        head_(request.head),
        framer_(request),
        stream_limit_(buffer_limit),
        buffer_limit_(buffer_limit),
        stream_buffer_limit_(stream_buffer_limit),
        stopping_(stopping) {}

  void SetHeader(std::string_view name, std::string_view value) override {
    if (!header_sent_) headers_.Set(name, value);
  }

  void WriteHeader(int status) override {
    if (status_ == 0) status_ = status;
  }

  void Write(std::string_view bytes) override {
    if (status_ == 0) status_ = kStatusOK;
    if (failed_ || stream_ || bytes.empty()) return;
    if (head_) {
      // No body goes out; keep enough to pick a type and count the rest.
      if (body_.size() < kSniffBytes) body_.append(bytes.substr(0, kSniffBytes - body_.size()));
      head_length_ += bytes.size();
      return;
    }
    body_.append(bytes);
    if (body_.size() >= buffer_limit_) Stream(false);
  }

  std::shared_ptr<ReplyStream> OpenStream() override {
    if (stream_ || header_sent_ || !body_.empty() || head_length_ != 0) return nullptr;
    if (status_ == 0) status_ = kStatusOK;
    stream_ = std::make_shared<ReplyStream>(stream_buffer_limit_);
    return stream_;
  }

  // Called on the handler thread once the handler has returned.
  void Finish() {
    if (status_ == 0) status_ = kStatusOK;
    if (header_sent_) Stream(true);
  }

  // The whole reply when it did not stream (sent by the connection).
  std::string TakeWhole() {
    const size_t length = head_ ? head_length_ : body_.size();
    std::string reply = framer_.Whole(status_, headers_, body_, length);
    body_.clear();
    return reply;
  }

  // Keeps the whole reply, however long, to be sent after the handler.
  void CollectWhole() { buffer_limit_ = SIZE_MAX; }
  // Streams replies longer than the limit given at construction (the default).
  void StreamLongReplies() { buffer_limit_ = stream_limit_; }

  bool streamed() const { return header_sent_; }
  bool reusable() const { return framer_.keep_alive() && !failed_; }

  // The stream the handler opened, or null; sent by the connection.
  const std::shared_ptr<ReplyStream>& stream() const { return stream_; }
  int status() const { return status_; }
  const ReplyHeaders& headers() const { return headers_; }

 private:
  // Sends what is collected; with `last`, ends the reply.
  void Stream(bool last) {
    std::string bytes;
    if (!header_sent_) {
      bytes = framer_.StreamHead(status_, headers_, body_);
      header_sent_ = true;
    }
    bytes += framer_.StreamPiece(body_);
    body_.clear();
    if (last) bytes += framer_.StreamEnd();
    if (!bytes.empty()) SendAndWait(std::move(bytes));
  }

  // Hands the bytes to the connection's strand and waits for the write.
  // While the write waits on the client, the connection may be closed to
  // make room for another (the write then fails), and this thread counts as
  // waiting, so the handler pool keeps threads for other requests.
  void SendAndWait(std::string bytes) {
    if (failed_) return;
    auto data = std::make_shared<std::string>(std::move(bytes));
    auto done = std::make_shared<std::promise<beast::error_code>>();
    std::future<beast::error_code> written = done->get_future();
    std::shared_ptr<ClientConnection> connection = connection_;
    ClientWaits& waits = waits_;
    asio::post(connection->socket.get_executor(), [connection, &waits, data, done] {
      waits.Begin(connection);
      asio::async_write(connection->socket, asio::buffer(*data),
                        [connection, &waits, data, done](beast::error_code ec, size_t) {
                          if (!waits.End(*connection) && !ec) ec = asio::error::operation_aborted;
                          done->set_value(ec);
                        });
    });
    if (written.wait_for(kClientWaitGrace) != std::future_status::ready) {
      threads_.BeginWait();
      while (written.wait_for(kStopPollInterval) != std::future_status::ready) {
        if (stopping_.load()) break;
      }
      threads_.EndWait();
      if (written.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        failed_ = true;  // stopping
        return;
      }
    }
    if (written.get()) failed_ = true;
  }

  const std::shared_ptr<ClientConnection> connection_;
  ClientWaits& waits_;
  HandlerThreads& threads_;
  const bool head_;
  ReplyFramer framer_;
  const size_t stream_limit_;
  size_t buffer_limit_;
  const size_t stream_buffer_limit_;
  const std::atomic<bool>& stopping_;
  ReplyHeaders headers_;
  int status_ = 0;
  std::string body_;
  size_t head_length_ = 0;
  bool header_sent_ = false;
  bool failed_ = false;
  std::shared_ptr<ReplyStream> stream_;
};

bool ToRequest(bhttp::request<bhttp::string_body>& message, Request& request) {
  const std::string_view target(message.target().data(), message.target().size());
  auto parsed = boost::urls::parse_origin_form(target);
  if (!parsed) parsed = boost::urls::parse_absolute_uri(target);
  if (!parsed) return false;
  request.method = std::string(message.method_string());
  request.path = parsed->path();
  request.raw_query = std::string(parsed->encoded_query());
  request.content_type = std::string(message[bhttp::field::content_type]);
  request.body = std::move(message.body());
  return true;
}

}  // namespace

class Server::Impl {
 public:
  Impl(Handler handler, ServerOptions options)
      : handler_(std::move(handler)),
        options_(options),
        pool_(options.handler_threads, options.handler_threads + options.max_connections) {}

  ~Impl() { Stop(); }

  Status Listen(const std::string& address) {
    kestrand::Result<int> fd = kestrand::BindSocket(address, SOCK_STREAM);
    if (!fd.ok()) return fd.status();
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    ::getsockname(*fd, reinterpret_cast<sockaddr*>(&local), &length);
    const tcp protocol = local.ss_family == AF_INET6 ? tcp::v6() : tcp::v4();
    beast::error_code ec;
    acceptor_.assign(protocol, *fd, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      if (!acceptor_.is_open()) ::close(*fd);
      return Status::Error("listen tcp " + address + ": " + ec.message());
    }
    return Status();
  }

  uint16_t port() const {
    beast::error_code ec;
    return acceptor_.local_endpoint(ec).port();
  }

  void Start() {
    asio::co_spawn(ioc_, Accept(), asio::detached);
    for (size_t i = 0; i < options_.io_threads; ++i) {
      io_threads_.emplace_back([this] { ioc_.run(); });
    }
  }

  void Stop() {
    if (stopping_.exchange(true)) return;
    streams_.CutOffAll();
    ioc_.stop();
    for (std::thread& t : io_threads_) t.join();
    io_threads_.clear();
    pool_.Stop();
  }

 private:
  // Counts an open connection for as long as it lives.
  struct ConnectionSlot {
    explicit ConnectionSlot(std::atomic<size_t>& count) : count_(count) {}
    ~ConnectionSlot() { --count_; }
    std::atomic<size_t>& count_;
  };

  asio::awaitable<void> Accept() {
    asio::steady_timer retry(ioc_);
    for (;;) {
      auto [ec, socket] =
          co_await acceptor_.async_accept(asio::any_io_executor(asio::make_strand(ioc_)), kAsTuple);
      if (ec == asio::error::operation_aborted || !acceptor_.is_open()) co_return;
      if (ec) {
        // Out of descriptors or a similar passing failure: wait, go on.
        retry.expires_after(kAcceptRetryDelay);
        co_await retry.async_wait(kAsTuple);
        continue;
      }
      // Full: the connection that has waited longest on its client makes
      // room; when every one is busy with a request, the newcomer is closed.
      if (active_.load() >= options_.max_connections && !waits_.EvictOldest()) {
        beast::error_code ignored;
        socket.close(ignored);
        continue;
      }
      ++active_;
      auto executor = socket.get_executor();
      asio::co_spawn(executor, Session(std::make_shared<ClientConnection>(std::move(socket))),
                     asio::detached);
    }
  }

  asio::awaitable<void> Session(std::shared_ptr<ClientConnection> connection) {
    ConnectionSlot slot(active_);
    tcp::socket& socket = connection->socket;
    beast::error_code peer_error;
    const tcp::endpoint peer = socket.remote_endpoint(peer_error);
    // A client already gone leaves the address empty; its reply goes nowhere.
    const std::string peer_address = peer_error ? std::string() : PeerAddressText(peer.address());
    beast::flat_buffer buffer;
    for (;;) {
      bhttp::request_parser<bhttp::string_body> parser;
      parser.header_limit(static_cast<std::uint32_t>(options_.max_header_bytes));
      parser.body_limit(options_.max_body_bytes);
      waits_.Begin(connection);
      auto [ec, bytes_read] = co_await bhttp::async_read(socket, buffer, parser, kAsTuple);
      (void)bytes_read;
      if (!waits_.End(*connection)) break;  // closed to make room
      if (ec) {
        int status = 0;
        if (ec == bhttp::error::header_limit) {
          status = kStatusHeaderFieldsTooLarge;
        } else if (ec == bhttp::error::body_limit) {
          status = kStatusPayloadTooLarge;
        } else if (ec.category() == beast::error_code(bhttp::error::end_of_stream).category() &&
                   ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message) {
          status = kStatusBadRequest;
        }
        if (status != 0) co_await WriteToClient(connection, waits_, UnreadableRequestReply(status));
        break;
      }
      bhttp::request<bhttp::string_body> message = parser.release();
      Request request;
      if (!ToRequest(message, request)) {
        co_await WriteToClient(connection, waits_, UnreadableRequestReply(kStatusBadRequest));
        break;
      }
      request.peer_address = peer_address;
      const RequestFraming framing{.head = message.method() == bhttp::verb::head,
                                   .http10 = message.version() < 11,
                                   .keep_alive = message.keep_alive()};
      Exchange exchange(connection, waits_, pool_, framing, options_.buffered_body_bytes,
                        options_.stream_buffer_bytes, stopping_);
      if (!ServeOnIoThread(exchange, request)) {
        co_await asio::co_spawn(
            pool_.executor(),
            [&]() -> asio::awaitable<void> {
              const HandlerThreads::Serving serving(pool_);
              RunHandler([&] { handler_(exchange, request); });
              exchange.Finish();
              co_return;
            },
            asio::use_awaitable);
      }
      if (exchange.stream()) {
        // A stream is the connection's last reply: its watcher reads the
        // socket, so nothing after it could be read as a request.
        RequestFraming closing = framing;
        closing.keep_alive = false;
        co_await SendStream(connection, waits_, streams_, exchange.stream(), ReplyFramer(closing),
                            exchange.status(), exchange.headers());
        break;
      }
      if (!exchange.streamed()) {
        if (!co_await WriteToClient(connection, waits_, exchange.TakeWhole())) break;
      }
      if (!exchange.reusable()) break;
    }
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
  }

  // Handlers report errors as values; a stray exception (out of memory)
  // ends its reply, not the thread.
  template <typename Call>
  static void RunHandler(Call call) {
    try {
      call();
    } catch (...) {
    }
  }

  // True when the reply was made here, on the I/O thread.
  bool ServeOnIoThread(Exchange& exchange, const Request& request) {
    if (!options_.serve_on_io_thread) return false;
    // Streaming would wait on this very thread.
    exchange.CollectWhole();
    bool served = true;
    RunHandler([&] { served = options_.serve_on_io_thread(exchange, request); });
    if (!served) {
      exchange.StreamLongReplies();
      return false;
    }
    exchange.Finish();
    return true;
  }

  const Handler handler_;
  const ServerOptions options_;
  std::atomic<size_t> active_{0};
  std::atomic<bool> stopping_{false};
  // Before ioc_: coroutines destroyed with it still remove their streams.
  OpenStreams streams_;
  asio::io_context ioc_;
  tcp::acceptor acceptor_{ioc_};
  ClientWaits waits_;
  HandlerThreads pool_;
  std::vector<std::thread> io_threads_;
};

Server::Server(Handler handler, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(handler), options)) {}
Server::~Server() = default;
Status Server::Listen(const std::string& address) { return impl_->Listen(address); }
uint16_t Server::port() const { return impl_->port(); }
void Server::Start() { impl_->Start(); }
void Server::Stop() { impl_->Stop(); }

std::unique_ptr<Server> ServeRouter(Router& router, ServerOptions options) {
  options.serve_on_io_thread = [&router](ResponseWriter& response, const Request& request) {
    return router.ServeOnIoThread(response, request);
  };
  return std::make_unique<Server>(
      [&router](ResponseWriter& response, const Request& request) {
        router.Serve(response, request);
      },
      std::move(options));
}

}  // namespace http
