// A first-in, first-out queue with a fixed capacity: Push waits while it is
// full, Pop waits while it is empty, and Close ends every wait.
//
// Optionally the queue is bounded in bytes as well: each item weighs what
// `weigh` says, and Push also waits while the items held and the new one
// would weigh more than `max_bytes` (an item heavier than that on its own
// is taken when the queue is empty). A batch taken at once therefore weighs
// at most that too, and the queue and its consumer's batch hold at most
// twice that between them.
//
// Once closed, the queue takes and gives nothing: pushes and pops return
// false (or nothing) at once, and the items still held are dropped with it.
// That is how a pipeline stops without waiting for its consumers to drain.
//
// Threads: any number of producers and consumers; `mutex_` guards `items_`,
// `bytes_` and `closed_`.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "kestrand/base/mutex.h"

namespace kestrand {

template <typename T>
class BoundedQueue {
 public:
  using Weigher = std::function<size_t(const T&)>;

  explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}
  BoundedQueue(size_t capacity, size_t max_bytes, Weigher weigh)
      : capacity_(capacity), max_bytes_(max_bytes), weigh_(std::move(weigh)) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Adds `item`, waiting for room; false (the item dropped) once closed.
  bool Push(T item) EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      if (!PushLocked(std::move(item))) return false;
    }
    not_empty_.Signal();
    return true;
  }

  // Adds the items in order, each as soon as there is room for it, with one
  // wake-up of the consumers for the lot; false once closed (the items not
  // yet added are dropped).
  bool PushAll(std::span<T> items) EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      for (T& item : items) {
        if (!PushLocked(std::move(item))) return false;
      }
    }
    if (items.size() == 1) {
      not_empty_.Signal();
    } else {
      not_empty_.SignalAll();
    }
    return true;
  }

  T Pop() EXCLUDES(mutex_) {
    std::optional<T> item;
    {
      MutexLock lock(mutex_);
      not_empty_.Wait(mutex_, [&]() REQUIRES(mutex_) { return !items_.empty(); });
      item = TakeFrontLocked();
    }
    not_full_.SignalAll();
    return std::move(*item);
  }

  // Moves up to `max` items to the end of `out`, waiting while the queue is
  // empty; one lock for the lot. False once closed.
  bool PopBatch(std::deque<T>& out, size_t max) EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      not_empty_.Wait(mutex_, [&]() REQUIRES(mutex_) { return closed_ || !items_.empty(); });
      if (closed_) return false;
      MoveOutLocked(out, max);
    }
    not_full_.SignalAll();
    return true;
  }

  // PopBatch that gives up after `timeout`; false when nothing came.
  template <typename Duration>
  bool PopBatchFor(std::deque<T>& out, size_t max, Duration timeout) EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      if (!not_empty_.WaitFor(mutex_, timeout,
                              [&]() REQUIRES(mutex_) { return closed_ || !items_.empty(); }) ||
          closed_) {
        return false;
      }
      MoveOutLocked(out, max);
    }
    not_full_.SignalAll();
    return true;
  }

  // Pop that gives up after `timeout`.
  template <typename Duration>
  std::optional<T> PopFor(Duration timeout) EXCLUDES(mutex_) {
    std::optional<T> item;
    {
      MutexLock lock(mutex_);
      if (!not_empty_.WaitFor(mutex_, timeout,
                              [&]() REQUIRES(mutex_) { return !items_.empty(); })) {
        return std::nullopt;
      }
      item = TakeFrontLocked();
    }
    not_full_.SignalAll();
    return item;
  }

  // Ends every wait, now and later; drops the items held.
  void Close() EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      closed_ = true;
      items_.clear();
      bytes_ = 0;
    }
    not_full_.SignalAll();
    not_empty_.SignalAll();
  }

  bool Empty() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return items_.empty();
  }

  // Items held now (the metrics page's queue depth).
  size_t Size() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return items_.size();
  }

  size_t capacity() const { return capacity_; }

 private:
  size_t Weight(const T& item) const { return weigh_ ? weigh_(item) : 0; }

  // Waits for room, then adds; false once closed.
  bool PushLocked(T item) REQUIRES(mutex_) {
    const size_t weight = Weight(item);
    if (!HasRoomLocked(weight)) {
      // Wake the consumers before waiting: items added by a PushAll under
      // this lock have not been announced yet.
      not_empty_.SignalAll();
      not_full_.Wait(mutex_, [&]() REQUIRES(mutex_) { return closed_ || HasRoomLocked(weight); });
    }
    if (closed_) return false;
    bytes_ += weight;
    items_.push_back(std::move(item));
    return true;
  }

  bool HasRoomLocked(size_t weight) const REQUIRES(mutex_) {
    return items_.size() < capacity_ && (items_.empty() || bytes_ + weight <= max_bytes_);
  }

  T TakeFrontLocked() REQUIRES(mutex_) {
    bytes_ -= Weight(items_.front());
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  void MoveOutLocked(std::deque<T>& out, size_t max) REQUIRES(mutex_) {
    for (size_t n = 0; n < max && !items_.empty(); ++n) out.push_back(TakeFrontLocked());
  }

  const size_t capacity_;
  const size_t max_bytes_ = std::numeric_limits<size_t>::max();
  const Weigher weigh_;
  mutable Mutex mutex_;
  CondVar not_full_;
  CondVar not_empty_;
  std::deque<T> items_ GUARDED_BY(mutex_);
  size_t bytes_ GUARDED_BY(mutex_) = 0;
  bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace kestrand
