// A first-in, first-out queue with a fixed capacity: Push waits while it is
// full, Pop waits while it is empty.
//
// Optionally the queue is bounded in bytes as well: each item weighs what
// `weigh` says, and Push also waits while the items held and the new one
// would weigh more than `max_bytes` (an item heavier than that on its own
// is taken when the queue is empty). A batch taken at once therefore weighs
// at most that too, and the queue and its consumer's batch hold at most
// twice that between them.
//
// Threads: any number of producers and consumers; `mutex_` guards `items_`
// and `bytes_`.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace kestrand {

template <typename T>
class BoundedQueue {
 public:
  using Weigher = std::function<size_t(const T&)>;

  explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}
  BoundedQueue(size_t capacity, size_t max_bytes, Weigher weigh)
      : capacity_(capacity), max_bytes_(max_bytes), weigh_(std::move(weigh)) {}

  void Push(T item) {
    const size_t weight = Weight(item);
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] {
      return items_.size() < capacity_ && (items_.empty() || bytes_ + weight <= max_bytes_);
    });
    bytes_ += weight;
    items_.push_back(std::move(item));
    lock.unlock();
    not_empty_.notify_one();
  }

  T Pop() {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return !items_.empty(); });
    T item = TakeFrontLocked();
    lock.unlock();
    not_full_.notify_all();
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
    T item = TakeFrontLocked();
    lock.unlock();
    not_full_.notify_all();
    return item;
  }

  bool Empty() const {
    std::lock_guard lock(mutex_);
    return items_.empty();
  }

  size_t capacity() const { return capacity_; }

 private:
  size_t Weight(const T& item) const { return weigh_ ? weigh_(item) : 0; }

  T TakeFrontLocked() {
    bytes_ -= Weight(items_.front());
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  void MoveOutLocked(std::deque<T>& out, size_t max) {
    for (size_t n = 0; n < max && !items_.empty(); ++n) out.push_back(TakeFrontLocked());
  }

  const size_t capacity_;
  const size_t max_bytes_ = std::numeric_limits<size_t>::max();
  const Weigher weigh_;
  mutable std::mutex mutex_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<T> items_;  // guarded by mutex_
  size_t bytes_ = 0;     // guarded by mutex_
};

}  // namespace kestrand
