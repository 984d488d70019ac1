/*
 * Compares whole replies, byte for byte, with what the framer should put on the wire. One table
 * drives Whole, another drives StreamHead, StreamPiece and StreamEnd in the order a streamed reply
 * needs them, and both also check keep_alive() afterwards. The last test follows a plain-text
 * error down two paths, WriteError framed by Whole and UnreadableRequestReply.
 */
#include "kestrand/http/reply_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kestrand/http/handler.h"

namespace http {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

ReplyHeaders MakeHeaders(const Headers& list) {
  ReplyHeaders headers;
  // Going through Set keeps its rules in play: a name listed twice in a case ends up as one header
  // with the later value.
  for (const auto& [name, value] : list) headers.Set(name, value);
  return headers;
}

// Fields not named here keep their defaults, so kHead11 and kGet10KeepAlive both have keep_alive
// true.
constexpr RequestFraming kGet11{};
constexpr RequestFraming kHead11{.head = true};
constexpr RequestFraming kGet10KeepAlive{.http10 = true};
constexpr RequestFraming kGet11Close{.keep_alive = false};

struct WholeCase {
  const char* name;
  RequestFraming request;
  int status;
  Headers headers;
  std::string body;  // for HEAD: the bytes kept for sniffing
  size_t length;     // the Content-Length to announce
  std::string wire;
};

TEST(ReplyFramerTest, WholeRepliesHaveTheseExactBytes) {
  // 15 bytes of doctype, a newline and 8 bytes of paragraph make the 24 written out as
  // Content-Length in the second case.
  const std::string html = "<!DOCTYPE html>\n<p>x</p>";
  // In the case with five headers, the three framing ones vanish and the second Content-Type
  // replaces the value of the first but not its spelling. In the Location case CR and LF turn into
  // two spaces, so no second header line appears. The HEAD case passes 12 bytes for sniffing and
  // announces 5000. The 204 and 304 cases pass a body and a length, and neither may show in the
  // reply.
  const WholeCase cases[] = {
      {"sniffed text",
       kGet11,
       200,
       {},
       "time,dir\n",
       9,
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\n\r\n"
       "time,dir\n"},
      {"sniffed html after the handler's headers",
       kGet11,
       200,
       {{"Cache-Control", "no-cache"}},
       html,
       html.size(),
       "HTTP/1.1 200 OK\r\nCache-Control: no-cache\r\nContent-Type: text/html; charset=utf-8\r\n"
       "Content-Length: 24\r\n\r\n" +
           html},
      {"the handler's type wins, framing headers are the server's",
       kGet11,
       200,
       {{"content-length", "99"},
        {"Content-Type", "application/csv"},
        {"Connection", "x"},
        {"Transfer-Encoding", "gzip"},
        {"CONTENT-TYPE", "text/css"}},
       "<html>",
       6,
       "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nContent-Length: 6\r\n\r\n<html>"},
      {"no line breaks inside a header",
       kGet11,
       301,
       {{"Location", "/a\r\nSet-Cookie: x"}},
       "",
       0,
       "HTTP/1.1 301 Moved Permanently\r\nLocation: /a  Set-Cookie: x\r\nContent-Length: "
       "0\r\n\r\n"},
      {"empty body, no type",
       kGet11,
       200,
       {},
       "",
       0,
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
      {"HEAD: the length of the body it would have, no body",
       kHead11,
       200,
       {},
       "<html><body>",
       5000,
       "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 5000\r\n\r\n"},
      {"204 has no body, length or type",
       kGet11,
       204,
       {},
       "dropped",
       7,
       "HTTP/1.1 204 No Content\r\n\r\n"},
      {"304 has no body, length or type",
       kGet11,
       304,
       {{"ETag", "\"1\""}},
       "dropped",
       7,
       "HTTP/1.1 304 Not Modified\r\nETag: \"1\"\r\n\r\n"},
      {"HTTP/1.0 keep-alive is named",
       kGet10KeepAlive,
       200,
       {{"Content-Type", "text/css"}},
       "a{}",
       3,
       "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nContent-Length: 3\r\n"
       "Connection: keep-alive\r\n\r\na{}"},
      {"a closing connection is named",
       kGet11Close,
       404,
       {},
       "gone\n",
       5,
       "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\n"
       "Connection: close\r\n\r\ngone\n"},
  };
  for (const WholeCase& c : cases) {
    const ReplyFramer framer(c.request);
    EXPECT_EQ(framer.Whole(c.status, MakeHeaders(c.headers), c.body, c.length), c.wire) << c.name;
    // Whole is const, so the framer must still report what the request asked for.
    EXPECT_EQ(framer.keep_alive(), c.request.keep_alive) << c.name;
  }
}

// One streamed reply. Here keep_alive is the expected answer after the head is built, which
// differs from the request's for HTTP/1.0.
struct StreamCase {
  const char* name;
  RequestFraming request;
  int status;
  Headers headers;
  std::vector<std::string> pieces;  // the first also picks the type
  std::string wire;
  bool keep_alive;
};

TEST(ReplyFramerTest, StreamedRepliesHaveTheseExactBytes) {
  // The empty middle piece of the first case must leave no trace, since a chunk of size 0 would
  // end the body early. In the second, 300 is 1 * 256 + 2 * 16 + 12, hence "12c". The HTTP/1.0
  // case starts with keep_alive true and must end with it false, as closing is what marks the end
  // of its body.
  const StreamCase cases[] = {
      {"chunked, the type from the first piece",
       kGet11,
       200,
       {},
       {"<html>", "", "x\n"},
       "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
       "Transfer-Encoding: chunked\r\n\r\n6\r\n<html>\r\n2\r\nx\n\r\n0\r\n\r\n",
       true},
      {"chunk sizes in hex",
       kGet11,
       200,
       {{"Content-Type", "text/event-stream"}},
       {std::string(300, 'a')},
       "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n"
       "12c\r\n" +
           std::string(300, 'a') + "\r\n0\r\n\r\n",
       true},
      {"HTTP/1.0: raw bytes, ended by closing",
       kGet10KeepAlive,
       200,
       {},
       {"ab", "cd"},
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
       "abcd",
       false},
      {"HEAD: the header only",
       kHead11,
       200,
       {},
       {"ab"},
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
       "Transfer-Encoding: chunked\r\n\r\n",
       true},
      {"204: no body at all",
       kGet11,
       204,
       {},
       {"ab", "cd"},
       "HTTP/1.1 204 No Content\r\n\r\n",
       true},
  };
  for (const StreamCase& c : cases) {
    ReplyFramer framer(c.request);
    // StreamHead only looks at the first piece, so the loop below sends that piece again as body.
    // front() needs each case to have at least one piece.
    std::string wire = framer.StreamHead(c.status, MakeHeaders(c.headers), c.pieces.front());
    for (const std::string& piece : c.pieces) wire += framer.StreamPiece(piece);
    // Added in every case: it is empty for HTTP/1.0, HEAD and 204, so a stray last chunk would
    // show up in the comparison.
    wire += framer.StreamEnd();
    EXPECT_EQ(wire, c.wire) << c.name;
    EXPECT_EQ(framer.keep_alive(), c.keep_alive) << c.name;
  }
}

// The handler path (WriteError, framed like any reply) and the path of a
// request the server could not read write the same plain-text error.
TEST(ReplyFramerTest, PlainTextErrorsAreWrittenOnce) {
  struct Collected : ResponseWriter {
    void SetHeader(std::string_view name, std::string_view value) override {
      headers.Set(name, value);
    }
    void WriteHeader(int code) override { status = code; }
    void Write(std::string_view bytes) override { body.append(bytes); }
    int status = 0;
    ReplyHeaders headers;
    std::string body;
  } handler_error;
  // "Not found" is 9 characters and WriteError adds a newline, which gives the Content-Length of
  // 10.
  WriteError(handler_error, 404, "Not found");
  EXPECT_EQ(
      ReplyFramer(kGet11).Whole(handler_error.status, handler_error.headers, handler_error.body),
      "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "X-Content-Type-Options: nosniff\r\nContent-Length: 10\r\n\r\nNot found\n");

  // Each text serves twice, as the rest of the status line after "HTTP/1.1 " and as the body.
  const std::pair<int, std::string> unreadable[] = {
      {400, "400 Bad Request"},
      {413, "413 Payload Too Large"},
      {431, "431 Request Header Fields Too Large"},
  };
  for (const auto& [status, text] : unreadable) {
    // The length counts the newline after the text: "400 Bad Request" is 15 characters, so 16 is
    // announced. Connection comes before Content-Length here, the reverse of the order Whole uses.
    EXPECT_EQ(UnreadableRequestReply(status),
              "HTTP/1.1 " + text +
                  "\r\nContent-Type: text/plain; charset=utf-8\r\n"
                  "X-Content-Type-Options: nosniff\r\nConnection: close\r\nContent-Length: " +
                  std::to_string(text.size() + 1) + "\r\n\r\n" + text + "\n")
        << status;
  }
}

}  // namespace
}  // namespace http
