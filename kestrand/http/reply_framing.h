// HTTP/1.1 reply framing: the exact bytes of a reply's status line, header
// block and body framing, from what a handler set and what the request asks
// for. No sockets and no threads: the server (server.cpp) decides when bytes
// go out, this decides what they are.
//
// The server frames every header itself: a handler's Content-Length,
// Transfer-Encoding and Connection headers are dropped. A reply whose
// handler set no Content-Type gets one from its first bytes
// (content_sniff.h). A whole reply is sent with Content-Length; a streamed
// one chunked on HTTP/1.1 and ended by closing the connection on HTTP/1.0.
// HEAD replies and 1xx, 204 and 304 replies carry no body.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// A reply's headers in the order first set. Setting a name again (in any
// case) replaces its value; CR and LF become spaces so no text can end the
// header block early.
class ReplyHeaders {
 public:
  using Entry = std::pair<std::string, std::string>;

  void Set(std::string_view name, std::string_view value);
  // The value of `name` (any case), or empty.
  std::string Find(std::string_view name) const;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// What the request decides about its reply.
struct RequestFraming {
  bool head = false;       // a HEAD request: headers only
  bool http10 = false;     // HTTP/1.0: no chunked encoding
  bool keep_alive = true;  // the connection is to carry more requests
};

// False for 1xx, 204 and 304, which never carry a body.
bool BodyAllowed(int status);

// Frames one reply to one request. A value; used by one thread at a time.
class ReplyFramer {
 public:
  explicit ReplyFramer(RequestFraming request) : request_(request) {}

  // The whole reply with a Content-Length of `length`. `body` is the body,
  // or for HEAD (whose body is not sent) at least its first kSniffBytes.
  std::string Whole(int status, const ReplyHeaders& headers, std::string_view body,
                    size_t length) const;
  std::string Whole(int status, const ReplyHeaders& headers, std::string_view body) const {
    return Whole(status, headers, body, body.size());
  }

  // The header block of a streamed reply; `first_bytes` (the body's start,
  // may be empty) picks the Content-Type when none is set. On HTTP/1.0 the
  // connection then ends with the reply (keep_alive() turns false).
  std::string StreamHead(int status, const ReplyHeaders& headers, std::string_view first_bytes);
  // `bytes` framed as the next piece of the body: one chunk when chunked,
  // as they are on HTTP/1.0, nothing when the reply carries no body.
  std::string StreamPiece(std::string_view bytes) const;
  // The end of a streamed body: the last chunk when chunked, else nothing.
  std::string StreamEnd() const;

  // False when the connection must close after this reply.
  bool keep_alive() const { return request_.keep_alive; }
  // True when a streamed reply sends body bytes (after StreamHead).
  bool streams_body() const { return stream_body_; }

 private:
  std::string HeaderBlock(int status, const ReplyHeaders& headers, std::string_view first_bytes,
                          std::string_view framing) const;

  RequestFraming request_;
  bool chunked_ = false;
  bool stream_body_ = false;
};

// "HTTP/1.1 404 Not Found\r\n".
std::string StatusLine(int status);

// The reply to a request the server could not read (bad syntax, headers or
// body over their cap): WriteError's plain-text reply of "<status>
// <reason>", with the connection closed after it.
std::string UnreadableRequestReply(int status);

}  // namespace http
