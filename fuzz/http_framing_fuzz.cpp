// HTTP reply framing (kestrand/http/reply_framing.h), whole and streamed.
//
// Properties: the bytes parse back with Boost.Beast's response parser as one
// complete reply with nothing left over, with the status, every header the
// handler set (the framing headers aside), the type picked from the body
// when none was set, and the body: all of it, pieces joined in order, or
// none for HEAD and 1xx/204/304. A streamed reply is chunked exactly on
// HTTP/1.1 with a body; an HTTP/1.0 one ends the connection.
//
// Input: two status bytes, a flags byte (HEAD, HTTP/1.0, keep-alive,
// streamed), then pieces: header name and value pairs up to a marked piece,
// the rest body pieces.
#include <boost/beast/core/error.hpp>
#include <boost/beast/http.hpp>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "kestrand/http/content_sniff.h"
#include "kestrand/http/reply_framing.h"

namespace {

namespace bhttp = boost::beast::http;

constexpr uint8_t kHeadFlag = 1;
constexpr uint8_t kHttp10Flag = 2;
constexpr uint8_t kCloseFlag = 4;
constexpr uint8_t kStreamFlag = 8;

// Handlers name headers in code: keep token characters only.
std::string TokenName(std::string_view raw) {
  std::string name;
  for (const char c : raw) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      name += c;
    }
  }
  return name;
}

// Values may hold any text; control bytes other than CR and LF (which the
// framing replaces) are not text.
std::string TextValue(std::string_view raw) {
  std::string value;
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) value += c;
    if (c == '\r' || c == '\n' || c == '\t') value += c;
  }
  return value;
}

std::string Trimmed(std::string text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  return text.substr(first);
}

bool IsFramingHeader(const std::string& name) {
  std::string lower;
  for (const char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "content-length" || lower == "transfer-encoding" || lower == "connection" ||
         lower == "content-type";
}

struct Parsed {
  bhttp::response_parser<bhttp::string_body> parser;
  size_t left_over = 0;
};

// Feeds `wire` to `parsed`; true when one complete reply was read.
bool Parse(std::string_view wire, bool head, bool ends_with_close, Parsed& parsed) {
  parsed.parser.eager(true);
  parsed.parser.skip(head);
  parsed.parser.body_limit(boost::none);
  parsed.parser.header_limit(UINT32_MAX);
  boost::beast::error_code ec;
  while (!wire.empty() && !parsed.parser.is_done()) {
    const size_t used = parsed.parser.put(boost::asio::buffer(wire.data(), wire.size()), ec);
    if (ec == bhttp::error::need_more && used == 0) break;
    if (ec && ec != bhttp::error::need_more) return false;
    wire.remove_prefix(used);
  }
  if (!parsed.parser.is_done() && ends_with_close) {
    parsed.parser.put_eof(ec);
    if (ec) return false;
  }
  parsed.left_over = wire.size();
  return parsed.parser.is_done();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Pieces input(data, size);
  const int status = 100 + (input.Byte() | input.Byte() << 8) % 500;
  const uint8_t flags = input.Byte();
  const http::RequestFraming request{.head = (flags & kHeadFlag) != 0,
                                     .http10 = (flags & kHttp10Flag) != 0,
                                     .keep_alive = (flags & kCloseFlag) == 0};
  const bool streamed = (flags & kStreamFlag) != 0;

  http::ReplyHeaders headers;
  for (bool marked = false; !input.empty() && !marked;) {
    const std::string name = TokenName(input.Next(&marked));
    const std::string value = TextValue(input.Next());
    if (!name.empty()) headers.Set(name, value);
  }
  std::vector<std::string> pieces;
  std::string body;
  while (!input.empty()) {
    pieces.emplace_back(input.Next());
    body += pieces.back();
  }

  http::ReplyFramer framer(request);
  std::string wire;
  if (streamed) {
    wire = framer.StreamHead(status, headers, pieces.empty() ? "" : pieces.front());
    for (const std::string& piece : pieces) wire += framer.StreamPiece(piece);
    wire += framer.StreamEnd();
  } else {
    // As the server keeps a HEAD reply: enough to pick a type, and the length.
    const std::string_view kept =
        request.head ? std::string_view(body).substr(0, http::kSniffBytes) : body;
    wire = framer.Whole(status, headers, kept, body.size());
  }

  const bool body_allowed = http::BodyAllowed(status);
  const bool close_delimited = streamed && request.http10 && body_allowed && !request.head;
  Parsed parsed;
  FUZZ_CHECK(Parse(wire, request.head, close_delimited, parsed), "unparsable reply: %s",
             wire.c_str());
  FUZZ_CHECK(parsed.left_over == 0, "%zu bytes after the reply", parsed.left_over);
  const auto& reply = parsed.parser.get();
  FUZZ_CHECK(reply.result_int() == static_cast<unsigned>(status), "status %u for %d",
             reply.result_int(), status);

  const std::string expected_body = body_allowed && !request.head ? body : "";
  FUZZ_CHECK(reply.body() == expected_body, "body of %zu bytes, expected %zu", reply.body().size(),
             expected_body.size());
  if (streamed) {
    FUZZ_CHECK(parsed.parser.chunked() == (body_allowed && !request.http10), "chunked: %d",
               parsed.parser.chunked());
    if (request.http10 && body_allowed) FUZZ_CHECK(!framer.keep_alive(), "HTTP/1.0 stream kept");
  } else if (body_allowed) {
    FUZZ_CHECK(reply[bhttp::field::content_length] == std::to_string(body.size()),
               "Content-Length %s", std::string(reply[bhttp::field::content_length]).c_str());
  }
  FUZZ_CHECK(reply.keep_alive() == framer.keep_alive(), "keep-alive %d", reply.keep_alive());

  for (const auto& [name, value] : headers.entries()) {
    if (IsFramingHeader(name)) continue;
    FUZZ_CHECK(std::string(reply[name]) == Trimmed(value), "header %s: '%s', set '%s'",
               name.c_str(), std::string(reply[name]).c_str(), value.c_str());
  }
  const std::string set_type = headers.Find("Content-Type");
  const std::string first_bytes = pieces.empty() ? "" : (streamed ? pieces.front() : body);
  if (!set_type.empty()) {
    FUZZ_CHECK(std::string(reply[bhttp::field::content_type]) == Trimmed(set_type),
               "Content-Type %s", std::string(reply[bhttp::field::content_type]).c_str());
  } else if (body_allowed && !first_bytes.empty()) {
    // Picked after the handler's headers, an empty Content-Type among them.
    bool picked = false;
    for (const auto& field : reply) {
      if (field.name() == bhttp::field::content_type &&
          field.value() == http::DetectContentType(first_bytes)) {
        picked = true;
      }
    }
    FUZZ_CHECK(picked, "no picked type for a body of %zu bytes", first_bytes.size());
  }
  return 0;
}
