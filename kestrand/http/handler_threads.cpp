#include "kestrand/http/handler_threads.h"

namespace http {
namespace {

// The pool whose handler this thread runs now, if any.
thread_local HandlerThreads* serving_pool = nullptr;

}  // namespace

HandlerThreads::HandlerThreads(size_t threads, size_t max_threads)
    : pool_(threads), max_threads_(max_threads), threads_(threads) {}

HandlerThreads::~HandlerThreads() { Stop(); }

void HandlerThreads::BeginWait() {
  kestrand::MutexLock lock(mutex_);
  ++waiting_;
  if (stopped_ || threads_ >= max_threads_ || threads_ - waiting_ >= kSpareHandlerThreads) return;
  added_.emplace_back([this] { pool_.attach(); });
  ++threads_;
}

void HandlerThreads::EndWait() {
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

HandlerThreads::Serving::Serving(HandlerThreads& threads) : outer_(serving_pool) {
  serving_pool = &threads;
}

HandlerThreads::Serving::~Serving() { serving_pool = outer_; }

HandlerWait::HandlerWait() : threads_(serving_pool) {
  if (threads_ != nullptr) threads_->BeginWait();
}

HandlerWait::~HandlerWait() {
  if (threads_ != nullptr) threads_->EndWait();
}

}  // namespace http
