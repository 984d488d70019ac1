// A blocking HTTP/1.1 client for tests, one connection per Client, built on
// Boost.Beast. Used from the test thread only.
#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <string>

namespace testlib {

struct Reply {
  int status = 0;
  boost::beast::http::fields headers;
  std::string body;
  bool chunked = false;
};

// Opens `socket` for IPv4 and, unless `source_address` is empty, binds it
// there (any port) before it connects: a second client machine on loopback,
// since all of 127/8 is local ("127.0.0.2").
inline void OpenFrom(boost::asio::ip::tcp::socket& socket, const std::string& source_address) {
  socket.open(boost::asio::ip::tcp::v4());
  if (!source_address.empty()) {
    socket.bind({boost::asio::ip::make_address(source_address), 0});
  }
}

class Client {
 public:
  // Connects to 127.0.0.1:`port`, from `source_address` when one is given.
  explicit Client(uint16_t port, const std::string& source_address = "") : socket_(ioc_) {
    OpenFrom(socket_, source_address);
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  }
  void SendRaw(const std::string& bytes) {
    boost::asio::write(socket_, boost::asio::buffer(bytes));
  }
  void Send(const std::string& method, const std::string& target, const std::string& body = "",
            const std::string& content_type = "") {
    namespace bhttp = boost::beast::http;
    bhttp::request<bhttp::string_body> request{bhttp::string_to_verb(method), target, 11};
    request.set(bhttp::field::host, "localhost");
    if (!content_type.empty()) request.set(bhttp::field::content_type, content_type);
    request.body() = body;
    request.prepare_payload();
    bhttp::write(socket_, request);
    head_ = method == "HEAD";
  }
  Reply Receive() {
    namespace bhttp = boost::beast::http;
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(kMaxReplyBody);
    parser.skip(head_);
    bhttp::read(socket_, buffer_, parser);
    Reply reply;
    reply.status = static_cast<int>(parser.get().result_int());
    reply.headers = parser.get().base();
    reply.body = parser.get().body();
    reply.chunked = parser.chunked();
    return reply;
  }
  // True when the server closed the connection.
  bool Closed() {
    boost::beast::error_code ec;
    char byte;
    socket_.read_some(boost::asio::buffer(&byte, 1), ec);
    return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
  }
  boost::asio::ip::tcp::socket& socket() { return socket_; }

  static constexpr uint64_t kMaxReplyBody = 256 * 1024 * 1024;

 private:
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  bool head_ = false;
};

// One request on a connection of its own.
inline Reply Fetch(uint16_t port, const std::string& method, const std::string& target,
                   const std::string& body = "", const std::string& content_type = "") {
  Client client(port);
  client.Send(method, target, body, content_type);
  return client.Receive();
}

}  // namespace testlib
