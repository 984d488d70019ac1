// What an HTTP handler sees and writes. The server (kestrand/http) runs a
// handler on a worker thread, where it may block in Write while the client
// reads slowly, unless the handler was placed on the I/O threads (Runs in
// route.h): those make short replies from memory and never wait.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace http {

class ReplyStream;

struct Request {
  std::string method;        // "GET", "POST", ...
  std::string path;          // percent-decoded; a mount prefix already removed
  std::string raw_query;     // the URL query without '?', still encoded
  std::string content_type;  // the request's Content-Type header, or empty
  std::string body;          // the request body (bounded by the server)
  // The client's address (peer_address.h: "127.0.0.1", "::1"; a v4-mapped
  // address in its IPv4 form); empty when the server could not read it.
  std::string peer_address;
};

// The reply. Headers and status may change until the first body byte is
// flushed to the client; after that they have gone out and changes are
// ignored. Without a Content-Type the server picks one from the first bytes
// of the body (HTML or plain text, with charset=utf-8).
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // Replaces the header's value.
  virtual void SetHeader(std::string_view name, std::string_view value) = 0;
  // Sets the status code; only the first call (or first Write) counts.
  virtual void WriteHeader(int status) = 0;
  // Appends body bytes; implies status 200 when none was set. Errors in
  // sending (a client gone) are ignored: later writes are dropped.
  virtual void Write(std::string_view bytes) = 0;
  // Makes this reply a long-lived stream whose body a producer pushes from
  // any thread (reply_stream.h), with the status and headers set so far;
  // call it before any Write, from a handler that runs on the I/O thread.
  // Null from a writer that cannot stream or once body bytes were written.
  virtual std::shared_ptr<ReplyStream> OpenStream() { return nullptr; }
};

using Handler = std::function<void(ResponseWriter&, const Request&)>;

// The plain-text error reply: Content-Type "text/plain; charset=utf-8",
// "X-Content-Type-Options: nosniff", the status, and `message` plus "\n".
void WriteError(ResponseWriter& response, int status, std::string_view message);

// `text` with <, >, &, " and ' as HTML character references.
std::string EscapeHTML(std::string_view text);

}  // namespace http
