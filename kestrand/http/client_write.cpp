/*
 * Puts Begin and End around one asynchronous write, with `bytes` held in the coroutine so the
 * buffer outlives the suspension.
 */
#include "kestrand/http/client_write.h"

#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace http {

boost::asio::awaitable<bool> WriteToClient(std::shared_ptr<ClientConnection> connection,
                                           ClientWaits& waits, std::string bytes) {
  namespace asio = boost::asio;
  waits.Begin(connection);
  // as_tuple returns the error instead of throwing it, so End below runs after a failed write too.
  auto [ec, written] = co_await asio::async_write(
      connection->socket, asio::buffer(bytes), asio::experimental::as_tuple(asio::use_awaitable));
  (void)written;
  const bool still_open = waits.End(*connection);
  co_return still_open && !ec;
}

}  // namespace http
