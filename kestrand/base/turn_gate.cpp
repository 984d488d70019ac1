#include "kestrand/base/turn_gate.h"

#include <vector>

namespace kestrand {

void TurnGate::Close() {
  MutexLock lock(mutex_);
  closed_ = true;
  for (Waiter* waiter : waiting_) waiter->turn.Signal();
}

bool TurnGate::WaitFor(uint64_t first) {
  MutexLock lock(mutex_);
  if (!closed_ && next_ != first) {
    Waiter waiter{first, {}};
    waiting_.push_back(&waiter);
    waiter.turn.Wait(mutex_, [&]() REQUIRES(mutex_) { return closed_ || next_ == first; });
    std::erase(waiting_, &waiter);
  }
  return !closed_;
}

void TurnGate::Pass(uint64_t next) {
  MutexLock lock(mutex_);
  next_ = next;
  // Signalled under the lock: the waiter cannot leave, and take its
  // condition variable with it, before this is done.
  for (Waiter* waiter : waiting_) {
    if (waiter->first == next) waiter->turn.Signal();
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
  if (Wait()) gate_->Pass(end_);
  ended_ = true;
  held_ = false;
}

}  // namespace kestrand
