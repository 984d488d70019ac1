// A raw HTTP/1.1 client over a TCP socket on loopback, for hostile and
// timed requests: it sends any bytes, sends them slowly, or not at all, and
// every read has a deadline, so a server that stops answering fails the
// caller instead of hanging it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace loadkit {

struct HttpReply {
  int status = 0;       // 0 when no whole reply came
  std::string head;     // status line and headers, without the blank line
  std::string body;     // chunked bodies decoded
  std::string error;    // what went wrong when status is 0
  bool closed = false;  // the server closed the connection after the reply

  // The value of header `name` (case-insensitive), or "".
  std::string Header(std::string_view name) const;
};

// One connection. Used by one thread at a time.
class RawHttpConnection {
 public:
  static constexpr std::chrono::milliseconds kConnectTimeout{5000};
  static constexpr std::chrono::milliseconds kSendTimeout{10000};

  // Connects to 127.0.0.1:`port` within `connect_timeout`; `receive_buffer`
  // > 0 shrinks the socket's receive buffer (a client that reads slowly).
  explicit RawHttpConnection(uint16_t port, int receive_buffer = 0,
                             std::chrono::milliseconds connect_timeout = kConnectTimeout);
  ~RawHttpConnection();
  RawHttpConnection(const RawHttpConnection&) = delete;
  RawHttpConnection& operator=(const RawHttpConnection&) = delete;

  bool connected() const { return connected_; }
  // Sends all of `bytes`; false when the connection failed or the server
  // took nothing for kSendTimeout.
  bool Send(std::string_view bytes);
  // True when a reply (or the close) is waiting to be read.
  bool Readable();
  // Reads one reply until `timeout` has passed.
  HttpReply ReadReply(std::chrono::milliseconds timeout);
  // True when the server closes the connection (or resets it) within
  // `timeout`; bytes that arrive meanwhile are dropped.
  bool ClosedWithin(std::chrono::milliseconds timeout);

 private:
  // Reads more bytes into buffer_ until `deadline`; false on close, error or
  // time-out (then error_ says which).
  bool Fill(std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
  std::string error_;
};

// A GET request with Host header; `keep_alive` false adds "Connection: close".
std::string GetRequest(std::string_view target, bool keep_alive = false);

// One GET on a fresh connection, within `timeout` from connect to the end
// of the reply.
HttpReply FetchWithin(uint16_t port, std::string_view target, std::chrono::milliseconds timeout);

}  // namespace loadkit
