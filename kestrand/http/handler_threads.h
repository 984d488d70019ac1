// The threads that run request handlers: a pool that grows while handlers
// wait, so waiting handlers (a few or hundreds) never leave other requests
// without a thread. A handler waits on its client while streaming a reply
// longer than the server buffers, and may wait for its turn at something
// shared (the log viewer reads one search at a time: HandlerWait). There is
// at most one handler per connection, so the pool never needs more threads
// than the connection cap plus its spares. Threads added stay until the
// server stops.
//
// Threads: BeginWait/EndWait from handler threads; Stop from the
// controlling thread. `mutex_` guards every member below it.
#pragma once

#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "kestrand/base/mutex.h"

namespace http {

// Threads kept free for other requests while handlers wait.
inline constexpr size_t kSpareHandlerThreads = 4;

class HandlerThreads {
 public:
  // Starts `threads` threads; grows up to `max_threads`.
  HandlerThreads(size_t threads, size_t max_threads);
  ~HandlerThreads();
  HandlerThreads(const HandlerThreads&) = delete;
  HandlerThreads& operator=(const HandlerThreads&) = delete;

  boost::asio::thread_pool::executor_type executor() { return pool_.get_executor(); }

  // A handler is about to wait on something other than its own work (its
  // client, its turn): adds a thread when fewer than kSpareHandlerThreads
  // would be left for everything else.
  void BeginWait();
  void EndWait();

  // Waits for the handlers at hand to finish and joins every thread.
  void Stop();

  // Names the pool whose handler the calling thread runs for as long as it
  // lives, which HandlerWait finds. The server makes one around each
  // handler.
  class Serving {
   public:
    explicit Serving(HandlerThreads& threads);
    ~Serving();
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

   private:
    HandlerThreads* const outer_;
  };

 private:
  boost::asio::thread_pool pool_;
  const size_t max_threads_;
  kestrand::Mutex mutex_;
  size_t threads_ GUARDED_BY(mutex_);
  size_t waiting_ GUARDED_BY(mutex_) = 0;
  bool stopped_ GUARDED_BY(mutex_) = false;
  std::vector<std::thread> added_ GUARDED_BY(mutex_);
};

// For as long as it lives, the handler on the calling thread counts as
// waiting (HandlerThreads::BeginWait): made around a wait for a turn that
// others' work decides, so the requests queued behind the waiting handler
// still find threads. On a thread that runs no handler (a test calling a
// handler directly) it does nothing.
class HandlerWait {
 public:
  HandlerWait();
  ~HandlerWait();
  HandlerWait(const HandlerWait&) = delete;
  HandlerWait& operator=(const HandlerWait&) = delete;

 private:
  HandlerThreads* const threads_;
};

}  // namespace http
