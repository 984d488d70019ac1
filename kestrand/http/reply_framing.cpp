/*
 * Turns a status, a handler's headers and a body into the bytes of an HTTP/1.1 reply. Whole and
 * StreamHead both go through HeaderBlock, which leaves out the handler's framing headers, adds a
 * sniffed type where one is needed and appends the framing its caller chose. For a streamed reply
 * StreamHead must run first, because it sets the flags that StreamPiece and StreamEnd read.
 * UnreadableRequestReply puts its header lines together itself, from what WriteError writes into a
 * CollectedReply.
 */
#include "kestrand/http/reply_framing.h"

#include <boost/beast/http/status.hpp>
#include <cctype>
#include <cstdio>

#include "kestrand/http/content_sniff.h"
#include "kestrand/http/handler.h"

namespace http {
namespace {

namespace bhttp = boost::beast::http;

constexpr std::string_view kLastChunk = "0\r\n\r\n";

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for a negative char other than EOF.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string HeaderSafe(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Each CR or LF becomes one space, so the length stays the same and a CRLF leaves two spaces.
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// The headers the server writes itself, whatever a handler set.
bool FramedByServer(std::string_view name) {
  return EqualsIgnoreCase(name, "Content-Length") || EqualsIgnoreCase(name, "Transfer-Encoding") ||
         EqualsIgnoreCase(name, "Connection");
}

std::string HeaderLine(std::string_view name, std::string_view value) {
  std::string line(name);
  line += ": ";
  line += value;
  line += "\r\n";
  return line;
}

std::string ContentLengthLine(size_t length) {
  return HeaderLine("Content-Length", std::to_string(length));
}

std::string ChunkHeader(size_t size) {
  // A 64-bit size takes at most 16 hex digits, so with CR, LF and the terminator 19 bytes are used
  // at most. A size of 300 gives "12c".
  char text[32];
  std::snprintf(text, sizeof text, "%zx\r\n", size);
  return text;
}

std::string_view ReasonPhrase(int status) {
  const auto reason = bhttp::obsolete_reason(static_cast<bhttp::status>(status));
  return {reason.data(), reason.size()};
}

// Collects what WriteError writes, for a reply framed without a handler.
class CollectedReply final : public ResponseWriter {
 public:
  void SetHeader(std::string_view name, std::string_view value) override {
    headers.Set(name, value);
  }
  void WriteHeader(int code) override {
    if (status == 0) status = code;
  }
  void Write(std::string_view bytes) override { body.append(bytes); }

  int status = 0;
  ReplyHeaders headers;
  std::string body;
};

}  // namespace

void ReplyHeaders::Set(std::string_view name, std::string_view value) {
  for (auto& [n, v] : entries_) {
    if (EqualsIgnoreCase(n, name)) {
      // Only the value changes: the entry keeps its place and the spelling of the name that was
      // set first.
      v = HeaderSafe(value);
      return;
    }
  }
  entries_.emplace_back(HeaderSafe(name), HeaderSafe(value));
}

std::string ReplyHeaders::Find(std::string_view name) const {
  for (const auto& [n, v] : entries_) {
    if (EqualsIgnoreCase(n, name)) return v;
  }
  return {};
}

bool BodyAllowed(int status) { return !(status < 200 || status == 204 || status == 304); }

std::string StatusLine(int status) {
  std::string line = "HTTP/1.1 " + std::to_string(status) + " ";
  line += ReasonPhrase(status);
  line += "\r\n";
  return line;
}

std::string ReplyFramer::HeaderBlock(int status, const ReplyHeaders& headers,
                                     std::string_view first_bytes, std::string_view framing) const {
  std::string block = StatusLine(status);
  for (const auto& [name, value] : headers.entries()) {
    if (!FramedByServer(name)) block += HeaderLine(name, value);
  }
  // An empty Content-Type counts as none set.
  if (BodyAllowed(status) && headers.Find("Content-Type").empty() && !first_bytes.empty()) {
    block += HeaderLine("Content-Type", DetectContentType(first_bytes));
  }
  block += framing;
  // HTTP/1.1 keeps a connection open unless told otherwise and HTTP/1.0 closes it, so only the
  // departure from each default is named.
  if (!request_.keep_alive) {
    block += "Connection: close\r\n";
  } else if (request_.http10) {
    block += "Connection: keep-alive\r\n";
  }
  block += "\r\n";
  return block;
}

std::string ReplyFramer::Whole(int status, const ReplyHeaders& headers, std::string_view body,
                               size_t length) const {
  const bool has_body = BodyAllowed(status);
  // The length is announced for HEAD too, and there it may be larger than body.size().
  std::string reply = HeaderBlock(status, headers, body, has_body ? ContentLengthLine(length) : "");
  if (has_body && !request_.head) reply += body;
  return reply;
}

std::string ReplyFramer::StreamHead(int status, const ReplyHeaders& headers,
                                    std::string_view first_bytes) {
  std::string framing;
  if (!BodyAllowed(status)) {
    first_bytes = {};
  } else if (request_.http10) {
    request_.keep_alive = false;  // the end of the body is the end of the connection
  } else {
    framing = "Transfer-Encoding: chunked\r\n";
    chunked_ = true;
  }
  // A HEAD reply still announces chunked encoding but sends no body, so chunked_ can be true while
  // this is false.
  stream_body_ = BodyAllowed(status) && !request_.head;
  // This comes last because HeaderBlock reads keep_alive, which the HTTP/1.0 branch above may just
  // have turned off.
  return HeaderBlock(status, headers, first_bytes, framing);
}

std::string ReplyFramer::StreamPiece(std::string_view bytes) const {
  // An empty piece must not become a chunk: a chunk of size 0 marks the end of the body.
  if (!stream_body_ || bytes.empty()) return {};
  if (!chunked_) return std::string(bytes);
  std::string piece = ChunkHeader(bytes.size());
  piece += bytes;
  piece += "\r\n";
  return piece;
}

std::string ReplyFramer::StreamEnd() const {
  return chunked_ && stream_body_ ? std::string(kLastChunk) : std::string();
}

std::string UnreadableRequestReply(int status) {
  CollectedReply error;
  WriteError(error, status, std::to_string(status) + " " + std::string(ReasonPhrase(status)));
  // These replies have always named the closing before the length.
  std::string reply = StatusLine(error.status);
  for (const auto& [name, value] : error.headers.entries()) reply += HeaderLine(name, value);
  reply += "Connection: close\r\n";
  reply += ContentLengthLine(error.body.size());
  reply += "\r\n";
  reply += error.body;
  return reply;
}

}  // namespace http
