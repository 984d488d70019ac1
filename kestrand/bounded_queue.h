// A first-in, first-out queue with a fixed capacity: Push waits while it is
// full, Pop waits while it is empty.
//
// Threads: any number of producers and consumers; `mutex_` guards `items_`.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace kestrand {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

  void Push(T item) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return items_.size() < capacity_; });
    items_.push_back(std::move(item));
    lock.unlock();
    not_empty_.notify_one();
  }

  T Pop() {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return !items_.empty(); });
    T item = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return item;
  }

  // Moves up to `max` items to the end of `out`, waiting while the queue is
  // empty; one lock for the lot.
  void PopBatch(std::deque<T>& out, size_t max) {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return !items_.empty(); });
    MoveOutLocked(out, max);
    lock.unlock();
    not_full_.notify_all();
  }

  // PopBatch that gives up after `timeout`; false when nothing came.
  template <typename Duration>
  bool PopBatchFor(std::deque<T>& out, size_t max, Duration timeout) {
    std::unique_lock lock(mutex_);
    if (!not_empty_.wait_for(lock, timeout, [&] { return !items_.empty(); })) return false;
    MoveOutLocked(out, max);
    lock.unlock();
    not_full_.notify_all();
    return true;
  }

  // Pop that gives up after `timeout`.
  template <typename Duration>
  std::optional<T> PopFor(Duration timeout) {
    std::unique_lock lock(mutex_);
    if (!not_empty_.wait_for(lock, timeout, [&] { return !items_.empty(); })) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return item;
  }

  bool Empty() const {
    std::lock_guard lock(mutex_);
    return items_.empty();
  }

  size_t capacity() const { return capacity_; }

 private:
  void MoveOutLocked(std::deque<T>& out, size_t max) {
    for (size_t n = 0; n < max && !items_.empty(); ++n) {
      out.push_back(std::move(items_.front()));
      items_.pop_front();
    }
  }

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<T> items_;  // guarded by mutex_
};

}  // namespace kestrand
