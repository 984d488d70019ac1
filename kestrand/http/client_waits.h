// The connections that are waiting on their client: for the bytes of its
// next request, or for it to take the bytes of a reply. When every place is
// taken, the server closes the one that has waited longest to make room for
// a new client; without time-outs, this is what keeps idle keep-alive
// connections, clients that trickle their headers and clients that never
// read from locking everyone else out.
//
// A connection that is handling a request (or whose client keeps up) is
// never closed this way.
//
// Threads: the I/O threads (a connection's own strand, and the acceptor) and
// handler threads; `mutex_` guards the list and each listed connection's
// `entry` and `evicted`.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "kestrand/base/mutex.h"

namespace http {

// One client connection. `socket` is used on its strand only.
struct ClientConnection {
  explicit ClientConnection(boost::asio::ip::tcp::socket s) : socket(std::move(s)) {}
  boost::asio::ip::tcp::socket socket;

 private:
  friend class ClientWaits;
  // Guarded by ClientWaits::mutex_.
  std::optional<std::list<std::shared_ptr<ClientConnection>>::iterator> entry;
  bool evicted = false;
};

class ClientWaits {
 public:
  // `connection` starts waiting on its client (newest last).
  void Begin(const std::shared_ptr<ClientConnection>& connection);
  // The wait is over; false when the connection was evicted meanwhile (it
  // must then be closed without going on).
  bool End(ClientConnection& connection);
  // Marks the longest-waiting connection evicted, takes it off the list and
  // closes its socket on its strand (its pending read or write ends with an
  // error). False when no connection is waiting.
  bool EvictOldest();

 private:
  kestrand::Mutex mutex_;
  std::list<std::shared_ptr<ClientConnection>> waiting_ GUARDED_BY(mutex_);  // oldest first
};

}  // namespace http
