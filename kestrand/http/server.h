// The HTTP/1.1 server: Boost.Beast over Asio, one coroutine per connection,
// handlers run on a separate worker pool, except the replies that
// ServerOptions::serve_on_io_thread makes at once on the I/O thread.
//
// A reply up to ServerOptions::buffered_body_bytes is collected while the
// handler runs and sent with a Content-Length after it returns, so a small
// page never ties a worker to a slow client. A longer reply streams: its
// Write blocks until the client has taken the bytes (chunked encoding when
// the handler set no Content-Length). A reply without Content-Type gets one
// from its first bytes (content_sniff.h). HEAD replies carry no body. The
// bytes of each reply are framed by reply_framing.h.
//
// A handler on the I/O thread may instead open a long-lived stream
// (ResponseWriter::OpenStream, reply_stream.h): the connection's coroutine
// then sends what a producer pushes, holding no thread while it waits.
//
// Request headers and bodies are bounded (431 and 413 replies), and the
// server has no time-outs of its own: an idle client holds only its socket
// and a suspended coroutine. The number of open connections is capped: at
// the cap, the connection that has waited longest on its client (for a
// request, or to take reply bytes) is closed to make room for a new one;
// when none is waiting, the new one is closed (client_waits.h).
//
// Threads: Listen/Start/Stop from one controlling thread; `io_threads`
// run the connections, `handler_threads` (and more while handlers wait on
// clients that do not read, handler_threads.h) run handlers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kestrand/base/status.h"
#include "kestrand/http/handler.h"

namespace http {

struct ServerOptions {
  size_t max_connections = 512;
  size_t max_header_bytes = 16 * 1024;
  size_t max_body_bytes = 64 * 1024;  // forms are tiny
  size_t buffered_body_bytes = 256 * 1024;
  // Bytes pushed to a stream that its client has not taken yet, beyond
  // which the client is cut off (reply_stream.h).
  size_t stream_buffer_bytes = 256 * 1024;
  size_t io_threads = 2;
  // A handler streaming a long reply to a client that reads slowly holds
  // one of these until the client has read it; the pool then grows so that
  // other requests still find a thread.
  size_t handler_threads = 16;
  // Makes the replies that are quick to make on the I/O thread that read
  // the request, which saves two thread hops each: serves the request and
  // returns true, or writes nothing and returns false to have `handler` run
  // on a handler thread. Such a reply is collected whole and sent after it
  // returns, so it must be short and must never wait. Unset: none.
  std::function<bool(ResponseWriter&, const Request&)> serve_on_io_thread;
};

class Server {
 public:
  explicit Server(Handler handler, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on `address` (":8089", "127.0.0.1:0").
  kestrand::Status Listen(const std::string& address);
  // The bound port (after Listen).
  uint16_t port() const;
  // Starts serving on the I/O threads; returns at once.
  void Start();
  // Stops serving and joins every thread. Handlers still writing to a
  // client see their later writes dropped.
  void Stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

class Router;

// A server whose requests `router` serves: the routes it runs on the I/O
// threads there, the others on handler threads. `router` must outlive it.
std::unique_ptr<Server> ServeRouter(Router& router, ServerOptions options = {});

}  // namespace http
