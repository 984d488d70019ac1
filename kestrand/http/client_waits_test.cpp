/*
 * Checks the eviction order on a single thread, where the posted closes run only once the
 * io_context does.
 */
#include "kestrand/http/client_waits.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <memory>

namespace http {
namespace {

TEST(ClientWaitsTest, EvictsTheLongestWaitingAndClosesIt) {
  boost::asio::io_context ioc;
  auto connection = [&ioc] {
    boost::asio::ip::tcp::socket socket(ioc);
    // Opened but never connected, which is enough for is_open() to show later whether the close
    // ran.
    socket.open(boost::asio::ip::tcp::v4());
    return std::make_shared<ClientConnection>(std::move(socket));
  };
  auto a = connection(), b = connection(), c = connection();
  ClientWaits waits;
  waits.Begin(a);
  waits.Begin(b);
  waits.Begin(c);
  EXPECT_TRUE(waits.End(*b)) << "b's wait is over: it is busy with a request";
  ASSERT_TRUE(waits.EvictOldest());
  EXPECT_FALSE(waits.End(*a)) << "a waited longest";
  waits.Begin(a);  // an evicted connection never waits again
  // b has ended its wait and a was turned away by Begin, so c is the only one left to evict.
  ASSERT_TRUE(waits.EvictOldest());
  EXPECT_FALSE(waits.End(*c));
  EXPECT_FALSE(waits.EvictOldest()) << "b is busy, a and c are gone";
  EXPECT_TRUE(waits.End(*b));

  ioc.run();  // the posted closes
  EXPECT_FALSE(a->socket.is_open());
  EXPECT_TRUE(b->socket.is_open());
  EXPECT_FALSE(c->socket.is_open());
}

}  // namespace
}  // namespace http
