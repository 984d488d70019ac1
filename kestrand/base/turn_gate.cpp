/*
 * Moves the turn from run to run under one mutex, while parcels are delivered with the mutex
 * released. `busy_` stays true from the moment a run takes the turn until PassFrom finds no parcel
 * left for the next number, so one thread at a time delivers through the gate. Finish and
 * Turn::End both hand over through PassFrom, and Close makes the waits and later calls return
 * without a turn.
 */
#include "kestrand/base/turn_gate.h"

#include <algorithm>
#include <vector>

namespace kestrand {

void TurnGate::Finish(Turn& turn, Parcel& parcel) {
  if (turn.gate_ == nullptr) {  // alone
    parcel.Deliver();
    return;
  }
  if (turn.ended_) return;
  const bool held = turn.held_;
  turn.ended_ = true;
  turn.held_ = false;
  {
    MutexLock lock(mutex_);
    // `pending_` is still false here, so a later Collect of this parcel returns at once.
    if (closed_) return;
    parcel.first_ = turn.first_;
    parcel.end_ = turn.end_;
    parcel.pending_ = true;
    if (!held && !FreeFor(turn.first_)) {
      left_.push_back(&parcel);
      return;
    }
    busy_ = true;
  }
  parcel.Deliver();
  PassFrom(&parcel, turn.end_);
}

// With parcels left for [2, 3) and [3, 5), the run [0, 2) calls this with 2: it delivers both,
// moves `next_` to 3 and then 5, and wakes a worker waiting for 5.
void TurnGate::PassFrom(Parcel* delivered, uint64_t next) {
  for (;;) {
    Parcel* parcel = nullptr;
    {
      MutexLock lock(mutex_);
      if (delivered != nullptr) {
        // Once the lock is released the parcel's owner may reuse or destroy it, so it is not
        // touched after this block.
        delivered->pending_ = false;
        WakeLocked(0, delivered);
      }
      next_ = next;
      const auto left = std::find_if(left_.begin(), left_.end(),
                                     [&](const Parcel* p) { return p->first_ == next; });
      if (closed_ || left == left_.end()) {
        busy_ = false;
        WakeLocked(next, nullptr);
        return;
      }
      parcel = *left;
      left_.erase(left);
      next = parcel->end_;
    }
    parcel->Deliver();
    delivered = parcel;
  }
}

void TurnGate::Collect(Parcel& parcel) {
  MutexLock lock(mutex_);
  if (!parcel.pending_) return;
  Waiter waiter;
  waiter.parcel = &parcel;
  waiting_.push_back(&waiter);
  waiter.wake.Wait(mutex_, [&]() REQUIRES(mutex_) { return !parcel.pending_; });
  std::erase(waiting_, &waiter);
}

void TurnGate::Close() {
  MutexLock lock(mutex_);
  closed_ = true;
  for (Parcel* parcel : left_) parcel->pending_ = false;
  left_.clear();
  for (Waiter* waiter : waiting_) waiter->wake.Signal();
}

bool TurnGate::WaitFor(uint64_t first) {
  MutexLock lock(mutex_);
  if (!closed_ && !FreeFor(first)) {
    Waiter waiter;
    waiter.first = first;
    waiting_.push_back(&waiter);
    waiter.wake.Wait(mutex_, [&]() REQUIRES(mutex_) { return closed_ || FreeFor(first); });
    std::erase(waiting_, &waiter);
  }
  if (closed_) return false;
  // Set under the same lock as the check, so no other run can take the turn in between.
  busy_ = true;
  return true;
}

void TurnGate::WakeLocked(uint64_t first, const Parcel* parcel) {
  // Signalled under the lock: a waiter cannot leave, and take its condition
  // variable with it, before this is done.
  for (Waiter* waiter : waiting_) {
    if (parcel != nullptr ? waiter->parcel == parcel
                          : waiter->parcel == nullptr && waiter->first == first) {
      waiter->wake.Signal();
    }
  }
}

bool Turn::Wait() {
  if (held()) return true;
  if (ended_ || !gate_->WaitFor(first_)) return false;
  held_ = true;
  return true;
}

void Turn::End() {
  if (gate_ == nullptr || ended_) return;
  const bool went = Wait();
  ended_ = true;
  held_ = false;
  // After a close there is no turn to hand on.
  if (went) gate_->PassFrom(nullptr, end_);
}

}  // namespace kestrand
