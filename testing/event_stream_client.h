// A client of a Server-Sent Events reply (text/event-stream), for tests and
// benchmarks: sends one GET, reads the reply's head, then hands out the
// events one at a time as they arrive, with the time each was read. It reads
// chunked replies (a stream) and replies with a length (an error). Used from
// one thread.
#pragma once

#include <boost/asio.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace testlib {

// One block of the stream, up to its blank line.
struct StreamEvent {
  std::string event;    // the "event:" field; empty when the block has none
  std::string data;     // the "data:" lines, joined with "\n"
  std::string retry;    // the "retry:" field
  std::string comment;  // the text after ":" of a comment line
  std::chrono::steady_clock::time_point read_at;
};

class EventStreamClient {
 public:
  static constexpr std::chrono::seconds kPatience{30};

  // Connects to 127.0.0.1:`port` and sends "GET `target`". A
  // `receive_buffer` above 0 is set as the socket's receive buffer first
  // (in bytes; the kernel may round it up), so that a client that does not
  // read fills up quickly. A `source_address` ("127.0.0.2") is bound before
  // connecting, so the server sees the client come from there.
  EventStreamClient(uint16_t port, const std::string& target, int receive_buffer = 0,
                    const std::string& source_address = "");

  // Reads the status line and the headers; false at the deadline or when
  // the connection ends first.
  bool ReadHead(std::chrono::milliseconds patience = kPatience);
  int status() const { return status_; }
  // A header's value (names compared without case), or "(absent)".
  std::string Header(const std::string& name) const;

  // The next block of the stream; nothing at the deadline or once the
  // stream has ended and every block was handed out.
  std::optional<StreamEvent> Next(std::chrono::milliseconds patience = kPatience);
  // The body of a reply that has a length, read whole.
  std::optional<std::string> Body(std::chrono::milliseconds patience = kPatience);
  // Reads (and drops) until the server closes the connection; false at the
  // deadline.
  bool ReadToEnd(std::chrono::milliseconds patience = kPatience);

  boost::asio::ip::tcp::socket& socket() { return socket_; }

 private:
  // Reads what the socket has, waiting until `deadline`; false once the
  // connection has ended or the deadline passed.
  bool ReadSome(std::chrono::steady_clock::time_point deadline);
  // Moves the chunked body bytes out of `wire_` into `body_`.
  void Unchunk();

  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::socket socket_;
  std::string wire_;  // bytes read and not yet decoded
  std::string body_;  // decoded body bytes not yet handed out
  bool head_read_ = false;
  bool chunked_ = false;
  bool body_done_ = false;  // the last chunk was read
  bool closed_ = false;
  int status_ = 0;
  std::map<std::string, std::string> headers_;  // names in lower case
};

}  // namespace testlib
