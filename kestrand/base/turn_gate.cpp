#include "kestrand/base/turn_gate.h"

namespace kestrand {

void TurnGate::Close() {
  {
    MutexLock lock(mutex_);
    closed_ = true;
  }
  changed_.SignalAll();
}

bool TurnGate::WaitFor(uint64_t first) {
  MutexLock lock(mutex_);
  changed_.Wait(mutex_, [&]() REQUIRES(mutex_) { return closed_ || next_ == first; });
  return !closed_;
}

void TurnGate::Pass(uint64_t next) {
  {
    MutexLock lock(mutex_);
    next_ = next;
  }
  // Every waiter looks: only the one whose run begins at `next` goes on.
  changed_.SignalAll();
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
