/*
 * Keeps the waiting connections in the order their waits began, so the front is the one to evict.
 * Each connection holds its own list position, which lets End remove it without a search. Eviction
 * is final: the mark is never cleared.
 */
#include "kestrand/http/client_waits.h"

#include <boost/asio/post.hpp>

namespace http {

void ClientWaits::Begin(const std::shared_ptr<ClientConnection>& connection) {
  kestrand::MutexLock lock(mutex_);
  // A repeated Begin keeps the earlier place in the list.
  if (connection->evicted || connection->entry.has_value()) return;
  connection->entry = waiting_.insert(waiting_.end(), connection);
}

bool ClientWaits::End(ClientConnection& connection) {
  kestrand::MutexLock lock(mutex_);
  if (connection.evicted) return false;
  if (connection.entry.has_value()) {
    waiting_.erase(*connection.entry);
    connection.entry.reset();
  }
  return true;
}

bool ClientWaits::EvictOldest() {
  std::shared_ptr<ClientConnection> oldest;
  {
    kestrand::MutexLock lock(mutex_);
    if (waiting_.empty()) return false;
    oldest = std::move(waiting_.front());
    waiting_.pop_front();
    // pop_front has invalidated this iterator, so End must not find it.
    oldest->entry.reset();
    oldest->evicted = true;
  }
  // The socket belongs to its strand; the posted close keeps it alive.
  boost::asio::post(oldest->socket.get_executor(), [oldest] {
    boost::system::error_code ignored;
    oldest->socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    oldest->socket.close(ignored);
  });
  return true;
}

}  // namespace http
