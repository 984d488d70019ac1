// Turns for workers that finish their work out of order but must pass it on
// in order.
//
// Items are numbered 0, 1, 2, ... in the order they are handed out; each
// worker takes a run of consecutive numbers [first, end). It may prepare
// its items whenever it likes, but passes them on only in its turn: once
// every run before `first` has ended. Ending the turn lets the run that
// begins at `end` go. A worker waits for its turn once per run, not once per
// item, so the gate costs one hand-over per run.
//
// Every number must belong to a run that takes and ends its turn, even a run
// that has nothing to pass on; otherwise every later run waits until the
// gate is closed. A run waits only for runs with lower numbers, so as long
// as those are taken in number order (as from one first-in, first-out
// queue) and their holders do not wait for a later run, every wait ends.
//
// Threads: any; `mutex_` guards `next_`, `closed_` and `waiting_`.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrand/base/mutex.h"

namespace kestrand {

class TurnGate {
 public:
  TurnGate() = default;
  TurnGate(const TurnGate&) = delete;
  TurnGate& operator=(const TurnGate&) = delete;

  // Ends every wait, now and later: no turn is given any more.
  void Close() EXCLUDES(mutex_);

 private:
  friend class Turn;
  // Waits until the run beginning at `first` may go; false once closed.
  bool WaitFor(uint64_t first) EXCLUDES(mutex_);
  // Ends the turn of the run that goes now; the one beginning at `next`
  // goes next.
  void Pass(uint64_t next) EXCLUDES(mutex_);

  // A run waiting for its turn, on its worker's stack. Each has its own
  // condition variable, so a turn's end wakes only the run that goes next,
  // not every waiting worker.
  struct Waiter {
    uint64_t first;
    CondVar turn;
  };

  Mutex mutex_;
  uint64_t next_ GUARDED_BY(mutex_) = 0;  // the first number of the run that may go
  bool closed_ GUARDED_BY(mutex_) = false;
  // As many as workers wait at once; the vector keeps its room.
  std::vector<Waiter*> waiting_ GUARDED_BY(mutex_);
};

// One run's turn at a TurnGate: waited for at most once, ended once.
// Used by the run's worker only.
class Turn {
 public:
  // No gate: the run is alone, and it is always its turn.
  Turn() = default;
  // The run [first, end) at `gate`.
  Turn(TurnGate& gate, uint64_t first, uint64_t end) : gate_(&gate), first_(first), end_(end) {}
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  // Waits for the turn unless it is held already: true once it is held,
  // false when the gate was closed first.
  bool Wait();
  bool held() const { return held_ || gate_ == nullptr; }
  // Ends the turn, waiting for it first if need be, so that later runs go.
  void End();

 private:
  TurnGate* gate_ = nullptr;
  uint64_t first_ = 0;
  uint64_t end_ = 0;
  bool held_ = false;
  bool ended_ = false;
};

}  // namespace kestrand
