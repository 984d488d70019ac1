// The threads that run request handlers: a pool that grows while handlers
// wait on clients that do not take their replies, so a few such clients
// (or hundreds) never leave other requests without a thread. A handler
// waits on its client only while streaming a reply longer than the server
// buffers; there is at most one handler per connection, so the pool never
// needs more threads than the connection cap plus its spares. Threads added
// stay until the server stops.
//
// Threads: BeginClientWait/EndClientWait from handler threads; Stop from
// the controlling thread. `mutex_` guards every member below it.
#pragma once

#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "kestrand/base/mutex.h"

namespace http {

// Threads kept free for other requests while handlers wait on clients.
inline constexpr size_t kSpareHandlerThreads = 4;

class HandlerThreads {
 public:
  // Starts `threads` threads; grows up to `max_threads`.
  HandlerThreads(size_t threads, size_t max_threads);
  ~HandlerThreads();
  HandlerThreads(const HandlerThreads&) = delete;
  HandlerThreads& operator=(const HandlerThreads&) = delete;

  boost::asio::thread_pool::executor_type executor() { return pool_.get_executor(); }

  // A handler is about to wait on its client: adds a thread when fewer
  // than kSpareHandlerThreads would be left for everything else.
  void BeginClientWait();
  void EndClientWait();

  // Waits for the handlers at hand to finish and joins every thread.
  void Stop();

 private:
  boost::asio::thread_pool pool_;
  const size_t max_threads_;
  kestrand::Mutex mutex_;
  size_t threads_ GUARDED_BY(mutex_);
  size_t waiting_ GUARDED_BY(mutex_) = 0;
  bool stopped_ GUARDED_BY(mutex_) = false;
  std::vector<std::thread> added_ GUARDED_BY(mutex_);
};

}  // namespace http
