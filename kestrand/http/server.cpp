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
#include "kestrand/http/content_sniff.h"
#include "kestrand/http/handler_threads.h"
#include "kestrand/net/net_address.h"

namespace http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using kestrand::Status;
constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

constexpr int kStatusOK = 200;
constexpr int kStatusBadRequest = 400;
constexpr int kStatusPayloadTooLarge = 413;
constexpr int kStatusHeaderFieldsTooLarge = 431;
constexpr auto kStopPollInterval = std::chrono::milliseconds(100);
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
// A reply write that takes longer than this counts as waiting on the client.
constexpr auto kClientWaitGrace = std::chrono::milliseconds(5);

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Header text must not end the header block early.
std::string HeaderSafe(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

bool BodyAllowed(int status) { return !(status < 200 || status == 204 || status == 304); }

std::string ChunkHeader(size_t size) {
  char text[32];
  std::snprintf(text, sizeof text, "%zx\r\n", size);
  return text;
}

// One request's reply. Handler calls arrive on one handler thread; the
// connection coroutine reads the collected reply only after the handler
// has returned, so no member needs a lock.
class Exchange final : public ResponseWriter {
 public:
  Exchange(std::shared_ptr<ClientConnection> connection, ClientWaits& waits,
           HandlerThreads& threads, bool head, unsigned version, bool keep_alive,
           size_t buffer_limit, const std::atomic<bool>& stopping)
      : connection_(std::move(connection)),
        waits_(waits),
        threads_(threads),
        head_(head),
        http10_(version < 11),
        keep_alive_(keep_alive),
        stream_limit_(buffer_limit),
        buffer_limit_(buffer_limit),
        stopping_(stopping) {}

  void SetHeader(std::string_view name, std::string_view value) override {
    if (header_sent_) return;
    for (auto& [n, v] : headers_) {
      if (EqualsIgnoreCase(n, name)) {
        v = HeaderSafe(value);
        return;
      }
    }
    headers_.emplace_back(HeaderSafe(name), HeaderSafe(value));
  }

  void WriteHeader(int status) override {
    if (status_ == 0) status_ = status;
  }

  void Write(std::string_view bytes) override {
    if (status_ == 0) status_ = kStatusOK;
    if (failed_ || bytes.empty()) return;
    if (head_) {
      // No body goes out; keep enough to pick a type and count the rest.
      if (body_.size() < kSniffBytes) body_.append(bytes.substr(0, kSniffBytes - body_.size()));
      head_length_ += bytes.size();
      return;
    }
    body_.append(bytes);
    if (body_.size() >= buffer_limit_) Stream(false);
  }

  // Called on the handler thread once the handler has returned.
  void Finish() {
    if (status_ == 0) status_ = kStatusOK;
    if (header_sent_) Stream(true);
  }

  // The whole reply when it did not stream (sent by the connection).
  std::string TakeWhole() {
    const bool has_body = BodyAllowed(status_);
    const size_t length = head_ ? head_length_ : body_.size();
    std::string framing;
    if (has_body) framing = "Content-Length: " + std::to_string(length) + "\r\n";
    std::string reply = HeaderBlock(framing);
    if (has_body && !head_) reply += body_;
    body_.clear();
    return reply;
  }

  // Keeps the whole reply, however long, to be sent after the handler.
  void CollectWhole() { buffer_limit_ = SIZE_MAX; }
  // Streams replies longer than the limit given at construction (the default).
  void StreamLongReplies() { buffer_limit_ = stream_limit_; }

  bool streamed() const { return header_sent_; }
  bool reusable() const { return keep_alive_ && !failed_; }

 private:
  std::string FindHeader(std::string_view name) const {
    for (const auto& [n, v] : headers_) {
      if (EqualsIgnoreCase(n, name)) return v;
    }
    return {};
  }

  std::string HeaderBlock(const std::string& framing) {
    std::string block = "HTTP/1.1 " + std::to_string(status_) + " ";
    block += bhttp::obsolete_reason(static_cast<bhttp::status>(status_));
    block += "\r\n";
    if (BodyAllowed(status_) && FindHeader("Content-Type").empty() && !body_.empty()) {
      headers_.emplace_back("Content-Type", std::string(DetectContentType(body_)));
    }
    for (const auto& [name, value] : headers_) {
      if (EqualsIgnoreCase(name, "Content-Length") || EqualsIgnoreCase(name, "Transfer-Encoding") ||
          EqualsIgnoreCase(name, "Connection")) {
        continue;  // the server frames the reply itself
      }
      block += name + ": " + value + "\r\n";
    }
    block += framing;
    if (!keep_alive_) {
      block += "Connection: close\r\n";
    } else if (http10_) {
      block += "Connection: keep-alive\r\n";
    }
    block += "\r\n";
    return block;
  }

  // Sends what is collected; with `last`, ends the reply.
  void Stream(bool last) {
    std::string bytes;
    if (!header_sent_) {
      std::string framing;
      if (!BodyAllowed(status_)) {
        body_.clear();
      } else if (http10_) {
        keep_alive_ = false;  // the end of the body is the end of the connection
      } else {
        framing = "Transfer-Encoding: chunked\r\n";
        chunked_ = true;
      }
      bytes = HeaderBlock(framing);
      header_sent_ = true;
    }
    if (!body_.empty()) {
      if (chunked_) bytes += ChunkHeader(body_.size());
      bytes += body_;
      if (chunked_) bytes += "\r\n";
      body_.clear();
    }
    if (last && chunked_) bytes += "0\r\n\r\n";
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
      threads_.BeginClientWait();
      while (written.wait_for(kStopPollInterval) != std::future_status::ready) {
        if (stopping_.load()) break;
      }
      threads_.EndClientWait();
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
  const bool http10_;
  bool keep_alive_;
  const size_t stream_limit_;
  size_t buffer_limit_;
  const std::atomic<bool>& stopping_;
  std::vector<std::pair<std::string, std::string>> headers_;
  int status_ = 0;
  std::string body_;
  size_t head_length_ = 0;
  bool header_sent_ = false;
  bool chunked_ = false;
  bool failed_ = false;
};

// The reply to a request that could not be read.
std::string ParseErrorReply(int status) {
  std::string reason(bhttp::obsolete_reason(static_cast<bhttp::status>(status)));
  std::string body = std::to_string(status) + " " + reason + "\n";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n"
         "Connection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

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
        if (status != 0) co_await SendRaw(connection, ParseErrorReply(status));
        break;
      }
      bhttp::request<bhttp::string_body> message = parser.release();
      Request request;
      if (!ToRequest(message, request)) {
        co_await SendRaw(connection, ParseErrorReply(kStatusBadRequest));
        break;
      }
      Exchange exchange(connection, waits_, pool_, message.method() == bhttp::verb::head,
                        message.version(), message.keep_alive(), options_.buffered_body_bytes,
                        stopping_);
      if (!ServeOnIoThread(exchange, request)) {
        co_await asio::co_spawn(
            pool_.executor(),
            [&]() -> asio::awaitable<void> {
              RunHandler([&] { handler_(exchange, request); });
              exchange.Finish();
              co_return;
            },
            asio::use_awaitable);
      }
      if (!exchange.streamed()) {
        if (!co_await SendRaw(connection, exchange.TakeWhole())) break;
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

  // Writes on the connection's strand; false when the write failed or the
  // connection was closed to make room meanwhile.
  asio::awaitable<bool> SendRaw(const std::shared_ptr<ClientConnection>& connection,
                                std::string bytes) {
    waits_.Begin(connection);
    auto [ec, written] =
        co_await asio::async_write(connection->socket, asio::buffer(bytes), kAsTuple);
    (void)written;
    const bool still_open = waits_.End(*connection);
    co_return still_open && !ec;
  }

  const Handler handler_;
  const ServerOptions options_;
  std::atomic<size_t> active_{0};
  std::atomic<bool> stopping_{false};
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

}  // namespace http
