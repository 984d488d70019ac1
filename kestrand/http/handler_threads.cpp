#include "kestrand/http/handler_threads.h"

namespace http {

HandlerThreads::HandlerThreads(size_t threads, size_t max_threads)
    : pool_(threads), max_threads_(max_threads), threads_(threads) {}

HandlerThreads::~HandlerThreads() { Stop(); }

void HandlerThreads::BeginClientWait() {
  kestrand::MutexLock lock(mutex_);
  ++waiting_;
  if (stopped_ || threads_ >= max_threads_ || threads_ - waiting_ >= kSpareHandlerThreads) return;
  added_.emplace_back([this] { pool_.attach(); });
  ++threads_;
}

void HandlerThreads::EndClientWait() {
  kestrand::MutexLock lock(mutex_);
  --waiting_;
}

void HandlerThreads::Stop() {
  std::vector<std::thread> added;
  {
    kestrand::MutexLock lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    added.swap(added_);
  }
  // Once the handlers at hand have finished, every thread returns, the added
  // ones too.
  pool_.join();
  for (std::thread& t : added) t.join();
}

}  // namespace http
