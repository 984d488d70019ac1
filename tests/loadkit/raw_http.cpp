/*
 * Speaks HTTP/1.1 over a plain loopback socket. Fill is where bytes are received: it waits until a
 * deadline and appends to buffer_, from which ReadReply cuts one reply, leaving later bytes for
 * the next call. Fill leaves its reason in error_, which ReadReply and ClosedWithin use to tell a
 * close from a time-out. FetchWithin joins connecting, sending and reading into one exchange.
 */
#include "tests/loadkit/raw_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace loadkit {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kReadBytes = 64 * 1024;
constexpr int kHexBase = 16;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Clamped at 0 because poll takes a negative time-out as "wait forever".
int MillisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

std::string HttpReply::Header(std::string_view name) const {
  // The leading line break makes the name match only at the start of a header line, so "Length"
  // does not find "Content-Length".
  const std::string wanted = "\r\n" + Lower(name) + ":";
  const std::string lower = Lower(head);
  const size_t at = lower.find(wanted);
  if (at == std::string::npos) return "";
  // Lower keeps the length, so an offset found in the lowered copy is valid in `head`, whose
  // original case is returned.
  size_t start = at + wanted.size();
  const size_t end = head.find("\r\n", start);
  while (start < head.size() && head[start] == ' ') ++start;
  return head.substr(start, (end == std::string::npos ? head.size() : end) - start);
}

RawHttpConnection::RawHttpConnection(uint16_t port, int receive_buffer,
                                     std::chrono::milliseconds connect_timeout)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  // Set before connecting, since TCP settles its window scaling during the handshake.
  if (receive_buffer > 0) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Non-blocking while connecting: a full listen queue must not hold the
  // caller past its time-out.
  const int flags = ::fcntl(fd_, F_GETFL);
  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  int error = 0;
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    error = errno;
    // The connection is still under way. The socket turns writable when it succeeds or fails, and
    // SO_ERROR then tells which: 0 for success.
    if (error == EINPROGRESS) {
      pollfd wait{fd_, POLLOUT, 0};
      if (::poll(&wait, 1, static_cast<int>(connect_timeout.count())) == 1) {
        socklen_t length = sizeof error;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
      } else {
        error = ETIMEDOUT;
      }
    }
  }
  ::fcntl(fd_, F_SETFL, flags);
  // Works on blocking sends, so it relies on the original flags being back in place. 10000 ms
  // gives 10 whole seconds.
  const timeval send_timeout{kSendTimeout.count() / 1000, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
  connected_ = error == 0;
  if (!connected_) error_ = std::string("connect: ") + std::strerror(error);
}

RawHttpConnection::~RawHttpConnection() { ::close(fd_); }

bool RawHttpConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed connection into an error instead of a SIGPIPE that
    // would end the test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A send may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Bytes left over from an earlier read count too, as poll would not report them.
bool RawHttpConnection::Readable() {
  pollfd wait{fd_, POLLIN, 0};
  return !buffer_.empty() || ::poll(&wait, 1, 0) == 1;
}

bool RawHttpConnection::Fill(Clock::time_point deadline) {
  pollfd wait{fd_, POLLIN, 0};
  const int ready = ::poll(&wait, 1, MillisLeft(deadline));
  if (ready == 0) {
    // ReadReply compares error_ with the close text below and ClosedWithin with this one, so
    // changed wording must be changed there as well.
    error_ = "no reply in time";
    return false;
  }
  char bytes[kReadBytes];
  const ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
  if (n <= 0) {
    error_ = n == 0 ? "closed by the server" : std::string("recv: ") + std::strerror(errno);
    return false;
  }
  buffer_.append(bytes, static_cast<size_t>(n));
  return true;
}

HttpReply RawHttpConnection::ReadReply(std::chrono::milliseconds timeout) {
  HttpReply reply;
  // One deadline covers headers and body, so a server that trickles bytes cannot extend it.
  const Clock::time_point deadline = Clock::now() + timeout;
  size_t head_end;
  while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!connected_ || !Fill(deadline)) {
      reply.error = error_ + " (before the end of the headers)";
      return reply;
    }
  }
  reply.head = buffer_.substr(0, head_end);
  buffer_.erase(0, head_end + 4);
  int status = 0;
  // In "HTTP/1.1 200" the code takes bytes 9 to 11, hence at least 12 bytes.
  if (reply.head.size() < 12 ||
      std::from_chars(reply.head.data() + 9, reply.head.data() + 12, status).ec != std::errc()) {
    reply.error = "bad status line: " + reply.head.substr(0, 40);
    return reply;
  }
  const std::string length = reply.Header("Content-Length");
  if (!length.empty()) {
    const size_t want = std::stoul(length);
    while (buffer_.size() < want) {
      if (!Fill(deadline)) {
        reply.error = error_ + " (in the body)";
        return reply;
      }
    }
    reply.body = buffer_.substr(0, want);
    // Whatever follows the body stays buffered as the start of the next reply.
    buffer_.erase(0, want);
  } else if (Lower(reply.Header("Transfer-Encoding")).find("chunked") != std::string::npos) {
    for (;;) {
      size_t line_end;
      while ((line_end = buffer_.find("\r\n")) == std::string::npos) {
        if (!Fill(deadline)) {
          reply.error = error_ + " (in a chunk header)";
          return reply;
        }
      }
      size_t size = 0;
      // The size is hexadecimal, and parsing stops at the first other character, such as the ";"
      // of an extension.
      std::from_chars(buffer_.data(), buffer_.data() + line_end, size, kHexBase);
      // Size line, its line break, the data and the break after it: "1a" needs 2 + 2 + 26 + 2 = 32
      // bytes. The final "0" chunk takes 5.
      while (buffer_.size() < line_end + 2 + size + 2) {
        if (!Fill(deadline)) {
          reply.error = error_ + " (in a chunk)";
          return reply;
        }
      }
      reply.body += buffer_.substr(line_end + 2, size);
      buffer_.erase(0, line_end + 2 + size + 2);
      if (size == 0) break;
    }
  } else {
    // With neither length nor chunks, the body runs until the server closes.
    while (Fill(deadline)) {
    }
    // A time-out or reset means the body may be cut short, so only an orderly close is accepted.
    if (error_ != "closed by the server") {
      reply.error = error_ + " (in a body ended by close)";
      return reply;
    }
    reply.body = std::move(buffer_);
    buffer_.clear();
    reply.closed = true;
  }
  reply.closed = reply.closed || Lower(reply.Header("Connection")) == "close";
  // Set last, so each early return above leaves it 0.
  reply.status = status;
  return reply;
}

bool RawHttpConnection::ClosedWithin(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (Fill(deadline)) buffer_.clear();
  // A reset also ends the loop and counts as closed; only the time-out does not.
  return error_ != "no reply in time";
}

std::string GetRequest(std::string_view target, bool keep_alive) {
  std::string request = "GET " + std::string(target) + " HTTP/1.1\r\nHost: localhost\r\n";
  if (!keep_alive) request += "Connection: close\r\n";
  return request + "\r\n";
}

HttpReply FetchWithin(uint16_t port, std::string_view target, std::chrono::milliseconds timeout) {
  const Clock::time_point start = Clock::now();
  RawHttpConnection connection(port, 0, timeout);
  HttpReply reply;
  if (!connection.connected() || !connection.Send(GetRequest(target))) {
    reply.error = "cannot connect or send";
    return reply;
  }
  // Connecting and sending have used part of the time. The rest is for the reply, and 0 still lets
  // bytes that have already arrived be read.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(start + timeout - Clock::now());
  return connection.ReadReply(std::max(left, std::chrono::milliseconds(0)));
}

}  // namespace loadkit
