// Turns for workers that finish their work out of order but must pass it on
// in order.
//
// Items are numbered 0, 1, 2, ... in the order they are handed out; each
// worker takes a run of consecutive numbers [first, end). It may prepare
// its items whenever it likes, but passes them on only in its turn: once
// every run before `first` has been passed on. A worker that finishes its
// run before its turn does not wait for it: it leaves the run's parcel at
// the gate and goes on with other work, and whoever ends the turn before
// delivers the parcel, and the ones left after it, on its own thread. So
// the turn moves from run to run without waking a thread for each, and a
// worker waits only when it needs the parcel back (Collect) or the turn
// itself (Turn::Wait, to pass something on at once).
//
// Every number must belong to a run that is finished, even a run that has
// nothing to pass on; otherwise every later run waits until the gate is
// closed. A run waits only for runs with lower numbers, so as long as those
// are taken in number order (as from one first-in, first-out queue) and
// their workers wait for nothing that a later run holds, every wait ends.
//
// Threads: any; `mutex_` guards the gate's members and each parcel's place
// at the gate.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrand/base/mutex.h"

namespace kestrand {

class Turn;

// What a run passes on in its turn.
class Parcel {
 public:
  virtual ~Parcel() = default;
  // Passes the run's work on. Called in the run's turn, on the thread that
  // holds it then: the run's own worker or the one whose turn came before.
  virtual void Deliver() = 0;

 private:
  friend class TurnGate;
  uint64_t first_ = 0;
  uint64_t end_ = 0;
  bool pending_ = false;  // left at the gate, or being delivered
};

class TurnGate {
 public:
  TurnGate() = default;
  TurnGate(const TurnGate&) = delete;
  TurnGate& operator=(const TurnGate&) = delete;

  // Ends `turn`'s run with `parcel`: delivers it at once when it is the
  // run's turn (held already, or free), and then every parcel left for the
  // runs that follow; otherwise leaves it at the gate and returns. The
  // parcel is not to be touched again before Collect returns.
  void Finish(Turn& turn, Parcel& parcel) EXCLUDES(mutex_);
  // Waits until `parcel` has been delivered, or dropped by Close.
  void Collect(Parcel& parcel) EXCLUDES(mutex_);
  // Ends every wait, now and later: no turn is given any more, and the
  // parcels left at the gate are dropped (one being delivered still is).
  void Close() EXCLUDES(mutex_);

 private:
  friend class Turn;
  // A worker waiting, on its stack: for the turn of the run beginning at
  // `first`, or for `parcel` to come back. Each has its own condition
  // variable, so a change wakes only the worker it concerns.
  struct Waiter {
    uint64_t first = 0;
    const Parcel* parcel = nullptr;
    CondVar wake;
  };

  // Waits until the run beginning at `first` may go, and holds the turn;
  // false once closed.
  bool WaitFor(uint64_t first) EXCLUDES(mutex_);
  // Called by the turn's holder once the run ending at `next` is passed on
  // (with `delivered`, its parcel, if any): delivers the parcels left for
  // the runs from `next` on, then lets the turn go.
  void PassFrom(Parcel* delivered, uint64_t next) EXCLUDES(mutex_);
  bool FreeFor(uint64_t first) const REQUIRES(mutex_) { return !busy_ && next_ == first; }
  void WakeLocked(uint64_t first, const Parcel* parcel) REQUIRES(mutex_);

  Mutex mutex_;
  uint64_t next_ GUARDED_BY(mutex_) = 0;  // the first number not yet passed on
  bool busy_ GUARDED_BY(mutex_) = false;  // a worker holds the turn
  bool closed_ GUARDED_BY(mutex_) = false;
  // Parcels waiting for their turn: at most two per worker.
  std::vector<Parcel*> left_ GUARDED_BY(mutex_);
  std::vector<Waiter*> waiting_ GUARDED_BY(mutex_);
};

// One run's turn at a TurnGate. Used by the run's worker only.
class Turn {
 public:
  // No gate: the run is alone, and it is always its turn.
  Turn() = default;
  // The run [first, end) at `gate`.
  Turn(TurnGate& gate, uint64_t first, uint64_t end) : gate_(&gate), first_(first), end_(end) {}
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  // Waits for the turn unless it is held already: true once it is held,
  // false when the gate was closed first (or the run is finished).
  bool Wait();
  bool held() const { return held_ || gate_ == nullptr; }
  // Ends the run with nothing left to deliver, waiting for the turn first
  // if need be (TurnGate::Finish does not wait).
  void End();

 private:
  friend class TurnGate;
  TurnGate* gate_ = nullptr;
  uint64_t first_ = 0;
  uint64_t end_ = 0;
  bool held_ = false;
  bool ended_ = false;
};

}  // namespace kestrand
