/*
 * Runs the real server on loopback sockets and checks what a client receives: static files,
 * redirects, routing, size limits, streaming, and how connections and handler threads are shared
 * out. A test usually starts the server through the fixture, adds its own routes to the running
 * router and then talks to the port the system picked. Where timing matters, handlers block on
 * atomics or a promise owned by the test body, which holds the server in a known state. Such
 * handlers have to finish before the body returns, because the server is stopped only afterwards,
 * in TearDown.
 */
#include "kestrand/http/server.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kestrand/http/handler_threads.h"
#include "kestrand/http/router.h"
#include "kestrand/http/static_files.h"
#include "static/static_content.h"
#include "testing/http_client.h"
#include "testing/wait.h"

namespace http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

using testlib::Client;
using testlib::Reply;

// Holds one router and one server per test. The port is known only after Start, so Fetch and
// Client come after it; routes may also be added later, since the server looks them up while it
// runs.
class ServerTest : public ::testing::Test {
 protected:
  // As kestrand sets it up: the stylesheet made on the I/O threads.
  void Start(ServerOptions options = {}) {
    router_.Handle("/static/", ServeStatic, Runs::kOnIoThread);
    server_ = ServeRouter(router_, options);
    kestrand::Status listening = server_->Listen("127.0.0.1:0");
    ASSERT_TRUE(listening.ok()) << listening.error();
    server_->Start();
  }
  Reply Fetch(const std::string& method, const std::string& target, const std::string& body = "",
              const std::string& content_type = "") {
    return testlib::Fetch(server_->port(), method, target, body, content_type);
  }
  void TearDown() override {
    if (server_) server_->Stop();
  }

  // Declared before server_ and so destroyed after it: the running server reads its routes from
  // here.
  Router router_;
  std::unique_ptr<Server> server_;
};

TEST_F(ServerTest, ServesTheEmbeddedStylesheetAndListing) {
  Start();
  const static_content::File* css = static_content::Find("static/bootstrap.min.css");
  ASSERT_NE(css, nullptr);
  Reply reply = Fetch("GET", "/static/bootstrap.min.css");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers["Content-Type"], "text/css; charset=utf-8");
  EXPECT_EQ(reply.body, css->data);

  // ServeStatic never looks at the method and writes the whole file for HEAD too, so the body has
  // to be dropped after the handler while its length is still announced.
  Reply head = Fetch("HEAD", "/static/bootstrap.min.css");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["Content-Length"], std::to_string(css->data.size()));
  EXPECT_TRUE(head.body.empty());

  Reply listing = Fetch("GET", "/static/");
  EXPECT_EQ(listing.status, 200);
  EXPECT_EQ(listing.headers["Content-Type"], "text/html; charset=utf-8");
  EXPECT_NE(listing.body.find("<a href=\"bootstrap.min.css\">bootstrap.min.css</a>"),
            std::string::npos);

  // The first path reaches ServeStatic, which finds neither a file nor a folder; the other three
  // match no route in this test. Both kinds of miss must look the same to the client.
  for (const char* missing : {"/static/nope.css", "/nothing", "/", "/fields/1/2"}) {
    Reply reply = Fetch("GET", missing);
    EXPECT_EQ(reply.status, 404) << missing;
    EXPECT_EQ(reply.body, "404 page not found\n") << missing;
    EXPECT_EQ(reply.headers["Content-Type"], "text/plain; charset=utf-8");
    EXPECT_EQ(reply.headers["X-Content-Type-Options"], "nosniff");
  }
}

TEST_F(ServerTest, RedirectsToTheCleanedPath) {
  Start();
  router_.Handle("/fields/", [](ResponseWriter& w, const Request&) { w.Write("fields"); });
  // Cleaning collapses double slashes and resolves dots, even where no route matches, as with
  // "/a//b", and leaves the query untouched, "%20" included. The last row is different: its
  // redirect comes from ServeStatic, which finds no such folder but does find the file once the
  // final slash is removed.
  const std::pair<const char*, const char*> cases[] = {
      {"/static", "/static/"},
      {"/fields", "/fields/"},
      {"//static", "/static/"},
      {"/static//bootstrap.min.css", "/static/bootstrap.min.css"},
      {"/static/./x/../bootstrap.min.css", "/static/bootstrap.min.css"},
      {"/fields/1/./2/", "/fields/1/2/"},
      {"/a//b?q=1&r=%20", "/a/b?q=1&r=%20"},
      {"/fields/..", "/"},
      {"/static/bootstrap.min.css/", "/static/bootstrap.min.css"},
  };
  for (const auto& [from, to] : cases) {
    Reply reply = Fetch("GET", from);
    EXPECT_EQ(reply.status, 301) << from;
    EXPECT_EQ(reply.headers["Location"], to) << from;
  }
}

TEST_F(ServerTest, RoutesRegisteredWhileServingAndStripsThePrefix) {
  Start();
  EXPECT_EQ(Fetch("GET", "/fields/").status, 404);
  EXPECT_EQ(Fetch("GET", "/fields").status, 404);
  router_.Handle("/fields/", StripPrefix("/fields/", [](ResponseWriter& w, const Request& r) {
                   w.Write("[" + r.path + "|" + r.raw_query + "|" + r.method + "|" + r.body + "]");
                 }));
  // The third row shows the order of decoding: the query is split off first, so "%3F%2F" turns
  // into "?/" within the path without starting a query, while raw_query keeps its "%20" as sent.
  const std::pair<const char*, const char*> cases[] = {
      {"/fields/", "[||GET|]"},
      {"/fields/1/2", "[1/2||GET|]"},
      {"/fields/a%20b/%3F%2Fc?x=%20", "[a b/?/c|x=%20|GET|]"},
  };
  for (const auto& [target, body] : cases) EXPECT_EQ(Fetch("GET", target).body, body) << target;
  EXPECT_EQ(Fetch("POST", "/fields/matchquery", "a=1", "application/x-www-form-urlencoded").body,
            "[matchquery||POST|a=1]");
}

TEST_F(ServerTest, RegistersSafelyWhileRequestsRun) {
  Start();
  std::atomic<bool> done{false};
  // Lookups run here while the loop below changes the route table; no request may fail because a
  // route is being added.
  std::thread requests([&] {
    while (!done.load()) EXPECT_EQ(Fetch("GET", "/static/bootstrap.min.css").status, 200);
  });
  for (int i = 0; i < 200; ++i) {
    router_.Handle("/p" + std::to_string(i) + "/",
                   [](ResponseWriter& w, const Request&) { w.Write("p"); });
  }
  done = true;
  requests.join();
  EXPECT_EQ(Fetch("GET", "/p199/x").body, "p");
}

TEST_F(ServerTest, PicksAContentTypeWhenTheHandlerSetNone) {
  Start();
  router_.Handle("/html", [](ResponseWriter& w, const Request&) {
    w.Write("<!DOCTYPE html>\n<html><body>x</body></html>");
  });
  router_.Handle("/text", [](ResponseWriter& w, const Request&) { w.Write("time,dir\n"); });
  router_.Handle("/csv", [](ResponseWriter& w, const Request&) {
    w.SetHeader("Content-Type", "application/csv");
    w.Write("<html>");
  });
  EXPECT_EQ(Fetch("GET", "/html").headers["Content-Type"], "text/html; charset=utf-8");
  EXPECT_EQ(Fetch("GET", "/text").headers["Content-Type"], "text/plain; charset=utf-8");
  EXPECT_EQ(Fetch("GET", "/csv").headers["Content-Type"], "application/csv");
}

TEST_F(ServerTest, LongRepliesStreamChunkedAndWaitForTheClient) {
  ServerOptions options;
  // The reply is 512 times this bound (32 MiB against 64 KiB), so it cannot be collected whole
  // before sending; it has to go out in chunks while the handler is still writing.
  options.buffered_body_bytes = 64 * 1024;
  Start(options);
  constexpr size_t kPiece = 4096;
  constexpr size_t kPieces = 8192;  // 32 MiB: more than the socket buffers hold
  std::atomic<size_t> written{0};
  router_.Handle("/big", [&](ResponseWriter& w, const Request&) {
    std::string piece(kPiece, 'a');
    for (size_t i = 0; i < kPieces; ++i) {
      // Marks piece i with a letter, 'a' for 0 and 'b' for 27, so that a lost or swapped piece
      // shows up at its offset.
      piece[0] = static_cast<char>('a' + i % 26);
      w.Write(piece);
      ++written;
    }
  });
  Client client(server_->port());
  client.Send("GET", "/big");
  // The client reads nothing yet: the handler must be held up in Write.
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(written.load(), kPieces);
  Reply reply = client.Receive();
  // The closing chunk can follow only when the handler has returned, so the count is final by the
  // time the whole reply is in.
  EXPECT_EQ(written.load(), kPieces);
  EXPECT_TRUE(reply.chunked);
  ASSERT_EQ(reply.body.size(), kPiece * kPieces);
  for (size_t i = 0; i < kPieces; i += 997) {
    EXPECT_EQ(reply.body[i * kPiece], static_cast<char>('a' + i % 26)) << i;
  }
  // The connection is still usable after a streamed reply.
  client.Send("GET", "/static/");
  EXPECT_EQ(client.Receive().status, 200);
}

TEST_F(ServerTest, KeepsConnectionsAliveAndAnswersErrorsOnIt) {
  Start();
  router_.Handle("/missing",
                 [](ResponseWriter& w, const Request&) { WriteError(w, 404, "Not found"); });
  Client client(server_->port());
  for (int i = 0; i < 3; ++i) {
    client.Send("GET", "/missing");
    Reply reply = client.Receive();
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, "Not found\n");
  }
}

TEST_F(ServerTest, BoundsHeadersAndBodies) {
  ServerOptions options;
  options.max_header_bytes = 4096;
  options.max_body_bytes = 1024;
  Start(options);
  {
    Client client(server_->port());
    client.SendRaw("GET /static/ HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(8000, 'a') +
                   "\r\n\r\n");
    Reply reply = client.Receive();
    EXPECT_EQ(reply.status, 431);
    EXPECT_TRUE(client.Closed());
  }
  {
    Client client(server_->port());
    // Only the length is announced and no body byte follows: 100000 against a limit of 1024 must
    // be refused from the header, or both sides would wait for each other.
    client.SendRaw("POST /static/ HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n");
    EXPECT_EQ(client.Receive().status, 413);
  }
  {
    Client client(server_->port());
    client.SendRaw("NOT A REQUEST\r\n\r\n");
    Reply reply = client.Receive();
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "400 Bad Request\n");
  }
  EXPECT_EQ(Fetch("GET", "/static/").status, 200) << "the server goes on";
}

// A client served on a connection of its own. At the cap, a newcomer that
// arrives before the other connections have gone back to waiting on their
// clients is closed; it then tries again.
std::unique_ptr<Client> ServedClient(uint16_t port) {
  // Set only after a 200, so a non-null result is a connection that has had its reply and is now
  // waiting for its next request; it stays null when WaitUntil gives up.
  std::unique_ptr<Client> served;
  testlib::WaitUntil([&] {
    try {
      auto client = std::make_unique<Client>(port);
      client->Send("GET", "/static/");
      if (client->Receive().status == 200) served = std::move(client);
    } catch (const boost::system::system_error&) {
      // closed at once: try again
    }
    return served != nullptr;
  });
  return served;
}

// True when the server closes the connection within the wait bound.
bool ClosedSoon(Client& client) {
  // poll also reports the end of a stream as readable, so this sleeps until the server closes, up
  // to the bound. A timeout (0) or an error (-1) counts as not closed.
  pollfd ready{client.socket().native_handle(), POLLIN, 0};
  const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(testlib::kWaitBound);
  return ::poll(&ready, 1, static_cast<int>(bound.count())) == 1 && client.Closed();
}

TEST_F(ServerTest, AtTheCapAConnectionWaitingOnItsClientMakesRoom) {
  ServerOptions options;
  // With room for one connection, a newcomer has to displace the one before: first pushes out
  // silent, then second pushes out first. Both were waiting on their clients, silent before its
  // first request and first after its reply.
  options.max_connections = 1;
  Start(options);
  // A client that never sends a byte waits too.
  Client silent(server_->port());
  std::unique_ptr<Client> first = ServedClient(server_->port());
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(ClosedSoon(silent));
  // So does one waiting for its next request.
  std::unique_ptr<Client> second = ServedClient(server_->port());
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(ClosedSoon(*first));
  second->Send("GET", "/static/");
  EXPECT_EQ(second->Receive().status, 200);
}

TEST_F(ServerTest, AtTheCapWithEveryConnectionBusyANewOneIsClosed) {
  ServerOptions options;
  options.max_connections = 2;
  Start(options);
  std::atomic<int> entered{0};
  std::atomic<bool> release{false};
  router_.Handle("/hold", [&](ResponseWriter& w, const Request&) {
    ++entered;
    while (!release.load()) std::this_thread::sleep_for(5ms);
    w.Write("done");
  });
  Client first(server_->port());
  Client second(server_->port());
  first.Send("GET", "/hold");
  second.Send("GET", "/hold");
  // Both requests must be inside the handler first; a connection still waiting on its client could
  // be displaced by the third, and the test would prove nothing.
  testlib::WaitUntil([&] { return entered.load() == 2; });
  ASSERT_EQ(entered.load(), 2);
  Client third(server_->port());
  EXPECT_TRUE(third.Closed());
  release = true;
  EXPECT_EQ(first.Receive().body, "done");
  EXPECT_EQ(second.Receive().body, "done");
}

TEST_F(ServerTest, ClientsThatDoNotReadLeaveThreadsForOtherRequests) {
  ServerOptions options;
  options.handler_threads = 2;
  options.buffered_body_bytes = 64 * 1024;
  Start(options);
  constexpr size_t kPiece = 64 * 1024;
  constexpr size_t kPieces = 512;  // 32 MiB: more than the socket buffers hold
  constexpr int kNonReaders = 6;   // more than the handler threads
  // Counts handlers that have started. With 2 handler threads it can reach 6 only if a handler
  // stuck in Write does not use up one of them.
  std::atomic<int> writing{0};
  router_.Handle("/big", [&](ResponseWriter& w, const Request&) {
    ++writing;
    const std::string piece(kPiece, 'b');
    for (size_t i = 0; i < kPieces; ++i) w.Write(piece);
  });
  router_.Handle("/short", [](ResponseWriter& w, const Request&) { w.Write("short"); });
  std::vector<std::unique_ptr<Client>> non_readers;
  for (int i = 0; i < kNonReaders; ++i) {
    non_readers.push_back(std::make_unique<Client>(server_->port()));
    non_readers.back()->Send("GET", "/big");
  }
  // Each long reply gets a thread of its own, and so does a short request.
  testlib::WaitUntil([&] { return writing.load() == kNonReaders; });
  EXPECT_EQ(writing.load(), kNonReaders);
  std::future<std::string> page =
      std::async(std::launch::async, [&] { return Fetch("GET", "/short").body; });
  ASSERT_EQ(page.wait_for(testlib::kWaitBound), std::future_status::ready);
  EXPECT_EQ(page.get(), "short");
  // Reading at last unblocks the handlers, which still refer to this test's locals, and checks
  // that the delay lost no bytes: 512 pieces of 64 KiB per client.
  for (auto& c : non_readers) EXPECT_EQ(c->Receive().body.size(), kPiece * kPieces);
}

// Handlers waiting for a turn that others decide (under HandlerWait) leave
// threads for the requests queued behind them; the turn itself is not
// waited for by anyone else.
TEST_F(ServerTest, HandlersWaitingForTheirTurnLeaveThreadsForOtherRequests) {
  ServerOptions options;
  options.handler_threads = 2;
  Start(options);
  constexpr int kWaiters = 6;  // more than the handler threads
  std::atomic<int> waiting{0};
  std::promise<void> turn;
  std::shared_future<void> turn_given = turn.get_future().share();
  router_.Handle("/turn", [&](ResponseWriter& w, const Request&) {
    {
      // Created before the count goes up, so a handler counted in waiting is already under it, and
      // gone before Write, so it covers the wait for the turn alone.
      const HandlerWait wait;
      ++waiting;
      turn_given.wait();
    }
    w.Write("turn");
  });
  router_.Handle("/short", [](ResponseWriter& w, const Request&) { w.Write("short"); });
  std::vector<std::unique_ptr<Client>> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.push_back(std::make_unique<Client>(server_->port()));
    waiters.back()->Send("GET", "/turn");
  }
  const bool all_waiting =
      testlib::WaitUntil([&] { return waiting.load() == kWaiters; }).has_value();
  std::future<std::string> page =
      std::async(std::launch::async, [&] { return Fetch("GET", "/short").body; });
  const bool answered =
      all_waiting && page.wait_for(testlib::kWaitBound) == std::future_status::ready;
  // Given before the first assertion that can leave the test: the handlers, and perhaps the fetch,
  // are blocked until then, and the destructor of page waits for the fetch to end.
  turn.set_value();
  EXPECT_TRUE(all_waiting) << "only " << waiting.load() << " handlers got a thread";
  ASSERT_TRUE(answered) << "a short request waited for the turn";
  EXPECT_EQ(page.get(), "short");
  for (auto& c : waiters) EXPECT_EQ(c->Receive().body, "turn");
}

// Replies made on the I/O threads need no handler thread, and are sent whole
// however long they are.
TEST_F(ServerTest, RepliesMadeOnTheIoThreadsNeedNoHandlerThread) {
  ServerOptions options;
  options.handler_threads = 1;
  // Below the 4096 bytes of "/quick", which must nevertheless come with a Content-Length and not
  // in chunks, because it is made on an I/O thread.
  options.buffered_body_bytes = 1024;
  Start(options);
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  router_.Handle("/hold", [&](ResponseWriter& w, const Request&) {
    holding = true;
    while (!release.load()) std::this_thread::sleep_for(5ms);
    w.Write("released");
  });
  router_.Handle(
      "/quick", [](ResponseWriter& w, const Request&) { w.Write(std::string(4096, 'q')); },
      Runs::kOnIoThread);
  Client held(server_->port());
  held.Send("GET", "/hold");
  ASSERT_TRUE(testlib::WaitUntil([&] { return holding.load(); }));
  // The pool's only thread is held, and still these are served.
  std::future<std::vector<Reply>> replies = std::async(std::launch::async, [&] {
    // Covers a registered handler, a folder listing, the reply for an unknown path and a
    // path-cleaning redirect. A braced list is evaluated from left to right, so the indexes below
    // match this order.
    return std::vector<Reply>{Fetch("GET", "/quick"), Fetch("GET", "/static/"),
                              Fetch("GET", "/nowhere"), Fetch("GET", "/static/./x")};
  });
  ASSERT_EQ(replies.wait_for(testlib::kWaitBound), std::future_status::ready);
  const std::vector<Reply> got = replies.get();
  EXPECT_EQ(got[0].body, std::string(4096, 'q'));
  EXPECT_FALSE(got[0].chunked);
  EXPECT_EQ(got[0].headers["Content-Length"], "4096");
  EXPECT_EQ(got[1].status, 200);
  EXPECT_EQ(got[2].status, 404);
  EXPECT_EQ(got[3].status, 301);
  release = true;
  EXPECT_EQ(held.Receive().body, "released");
}

// Handlers see the client's address; an IPv4 client of the dual-stack
// listener in its IPv4 form, as kestrand listens on every interface.
TEST_F(ServerTest, HandlersSeeThePeerAddressInItsIPv4Form) {
  router_.Handle("/peer", [](ResponseWriter& w, const Request& r) { w.Write(r.peer_address); });
  server_ = ServeRouter(router_);
  const kestrand::Status listening = server_->Listen(":0");
  ASSERT_TRUE(listening.ok()) << listening.error();
  server_->Start();
  for (const char* source : {"127.0.0.1", "127.0.0.2"}) {
    Client client(server_->port(), source);
    client.Send("GET", "/peer");
    EXPECT_EQ(client.Receive().body, source);
  }
}

TEST_F(ServerTest, ABusyPortIsAnError) {
  Start();
  // Never started, so its empty handler is not called; binding alone has to fail while server_
  // holds the port.
  Server other([](ResponseWriter&, const Request&) {});
  kestrand::Status status = other.Listen("127.0.0.1:" + std::to_string(server_->port()));
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("Address already in use"), std::string::npos) << status.error();
}

}  // namespace
}  // namespace http
