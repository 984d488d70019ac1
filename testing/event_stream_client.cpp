/*
 * A blocking client for reading a server's event stream in tests. The constructor connects and
 * sends the request; ReadSome then appends raw bytes to wire_, ReadHead cuts the response head off
 * it, and Unchunk moves complete chunks on to body_, where Next splits off events at blank lines.
 * Body instead reads a plain response by its Content-Length. Each waiting call turns its patience
 * into a deadline, so many small reads cannot stretch it.
 */
#include "testing/event_stream_client.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "testing/http_client.h"

namespace testlib {
namespace {

using Clock = std::chrono::steady_clock;

std::string Lower(std::string text) {
  // Taken as unsigned char because tolower is undefined for negative values.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The value of one "name: value" line of a block, without the one space
// that may follow the colon.
std::string FieldValue(const std::string& line, size_t colon) {
  size_t from = colon + 1;
  if (from < line.size() && line[from] == ' ') ++from;
  return line.substr(from);
}

StreamEvent ParseBlock(const std::string& block) {
  StreamEvent event;
  event.read_at = Clock::now();
  size_t at = 0;
  while (at < block.size()) {
    size_t end = block.find('\n', at);
    if (end == std::string::npos) end = block.size();
    const std::string line = block.substr(at, end - at);
    at = end + 1;
    const size_t colon = line.find(':');
    // Without a colon the count is npos, so the whole line becomes the name.
    const std::string name = line.substr(0, colon);
    const std::string value = colon == std::string::npos ? "" : FieldValue(line, colon);
    // A line that starts with a colon is a comment: ": ping" has an empty name and the value
    // "ping".
    if (name.empty()) {
      event.comment = value;
    } else if (name == "event") {
      event.event = value;
    } else if (name == "data") {
      // Several data lines make one value: "data: a" and "data: b" give "a\nb".
      if (!event.data.empty()) event.data += '\n';
      event.data += value;
    } else if (name == "retry") {
      event.retry = value;
    }
  }
  return event;
}

}  // namespace

EventStreamClient::EventStreamClient(uint16_t port, const std::string& target, int receive_buffer,
                                     const std::string& source_address)
    : socket_(ioc_) {
  OpenFrom(socket_, source_address);
  // Set before connecting, because TCP settles its window scaling in the handshake.
  if (receive_buffer > 0) {
    socket_.set_option(boost::asio::socket_base::receive_buffer_size(receive_buffer));
  }
  socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  const std::string request = "GET " + target +
                              " HTTP/1.1\r\nHost: localhost\r\nAccept: text/event-stream\r\n\r\n";
  boost::asio::write(socket_, boost::asio::buffer(request));
}

bool EventStreamClient::ReadSome(Clock::time_point deadline) {
  if (closed_) return false;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Whole milliseconds only, so less than one left counts as expired.
  if (left <= 0) return false;
  pollfd ready{socket_.native_handle(), POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(left)) != 1) return false;
  char bytes[64 * 1024];
  boost::system::error_code ec;
  const size_t read = socket_.read_some(boost::asio::buffer(bytes), ec);
  wire_.append(bytes, read);
  // Still returns true, so the caller looks once more at what has arrived; the next call returns
  // false.
  if (ec) closed_ = true;
  return true;
}

bool EventStreamClient::ReadHead(std::chrono::milliseconds patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  size_t end;
  while ((end = wire_.find("\r\n\r\n")) == std::string::npos) {
    if (!ReadSome(deadline)) return false;
  }
  // Keeps the last header's line end, so the loop below finds one after each line. Bytes past the
  // blank line stay in wire_ as the start of the body.
  const std::string head = wire_.substr(0, end + 2);
  wire_.erase(0, end + 4);
  // "HTTP/1.1 200 OK"
  const size_t space = head.find(' ');
  status_ = space == std::string::npos ? 0 : std::atoi(head.c_str() + space + 1);
  for (size_t at = head.find("\r\n") + 2; at < head.size();) {
    const size_t line_end = head.find("\r\n", at);
    const std::string line = head.substr(at, line_end - at);
    at = line_end + 2;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Names are stored in lower case, as Header looks them up; a repeated header keeps its last
    // value.
    headers_[Lower(line.substr(0, colon))] = FieldValue(line, colon);
  }
  chunked_ = Lower(Header("Transfer-Encoding")) == "chunked";
  head_read_ = true;
  return true;
}

std::string EventStreamClient::Header(const std::string& name) const {
  auto it = headers_.find(Lower(name));
  return it == headers_.end() ? "(absent)" : it->second;
}

void EventStreamClient::Unchunk() {
  for (;;) {
    if (body_done_) return;
    const size_t line_end = wire_.find("\r\n");
    if (line_end == std::string::npos) return;
    // The size is hexadecimal: "1a" is 26 bytes.
    const size_t size = std::stoul(wire_.substr(0, line_end), nullptr, 16);
    if (size == 0) {
      body_done_ = true;
      return;
    }
    // Waits for the whole chunk and its line end. "5\r\nhello\r\n" needs 1 + 2 + 5 + 2 = 10 bytes;
    // until then wire_ is left untouched.
    if (wire_.size() < line_end + 2 + size + 2) return;
    body_.append(wire_, line_end + 2, size);
    wire_.erase(0, line_end + 2 + size + 2);
  }
}

std::optional<StreamEvent> EventStreamClient::Next(std::chrono::milliseconds patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  if (!head_read_ && !ReadHead(patience)) return std::nullopt;
  for (;;) {
    // Runs before any read, so events that are already buffered are returned without waiting.
    if (chunked_) Unchunk();
    const size_t end = body_.find("\n\n");
    if (end != std::string::npos) {
      const std::string block = body_.substr(0, end);
      body_.erase(0, end + 2);
      return ParseBlock(block);
    }
    if (body_done_ || !ReadSome(deadline)) return std::nullopt;
  }
}

// Works on wire_ directly and leaves the bytes there, so a second call returns the same body.
// Without a Content-Length there is no result.
std::optional<std::string> EventStreamClient::Body(std::chrono::milliseconds patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  if (!head_read_ && !ReadHead(patience)) return std::nullopt;
  const std::string length = Header("Content-Length");
  if (length == "(absent)") return std::nullopt;
  const size_t size = std::stoul(length);
  while (wire_.size() < size) {
    if (!ReadSome(deadline)) return std::nullopt;
  }
  return wire_.substr(0, size);
}

// True once the connection has ended, false if the patience runs out first. What arrives is thrown
// away, so a long stream does not pile up in memory.
bool EventStreamClient::ReadToEnd(std::chrono::milliseconds patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  while (!closed_) {
    if (!ReadSome(deadline)) return closed_;
    if (chunked_) Unchunk();
    wire_.clear();
    body_.clear();
  }
  return true;
}

}  // namespace testlib
