// The radio field state driver: a worker thread that every 25 ms looks at the
// requested state, prints a message and writes the entry pattern when it
// changes, and otherwise runs that state's LED blink and pulse timing.
// Callers request states with SetState (which inserts timed intermediate
// states for some changes) and end the worker with Stop.
//
// Threads: the host thread constructs, calls SetState and Stop, and destroys;
// the worker runs ThreadMain. lock_ guards requested_state_ and stop_flag_.
// applied_state_ and the driver belong to the worker; worker_started_ and
// worker_joined_ to the host thread; clock_ is set once, before the worker.
#pragma once

#include <libusb.h>
#include <pthread.h>

#include <cstdint>
#include <memory>

#include "fielddrivers/crystal/linux/ZarnNetDriverLibUSB.h"
#include "fielddrivers/crystal/linux/device_link.h"

class ZarnNet {
 public:
  enum FieldState : uint32_t {
    Disabled = 0,
    DisabledAuto = 1,  // only ever an intermediate state
    EnabledDriver = 2,
    EnabledAutonomous = 3,
    Idle = 4,
  };

  // The clock the worker reads for its tick deadlines, in nanoseconds. In
  // use it is MonotonicNanos; tests substitute one they can step, to show
  // that the tick grid survives a clock that jumps.
  using DeadlineClock = int64_t (*)();
  // CLOCK_MONOTONIC in nanoseconds.
  static int64_t MonotonicNanos();

  // Starts the worker on `handle` (borrowed), in Disabled.
  explicit ZarnNet(libusb_device_handle* handle, DeadlineClock clock = &MonotonicNanos);
  // The same, writing through a controller's shared link.
  explicit ZarnNet(std::shared_ptr<const DeviceLink> link, DeadlineClock clock = &MonotonicNanos);
  // Stops the worker if its owner has not, then frees the driver. The handle
  // stays open: it belongs to the controller.
  ~ZarnNet();
  ZarnNet(const ZarnNet&) = delete;
  ZarnNet& operator=(const ZarnNet&) = delete;

  // Requests `state`. Some changes pass through an intermediate state shown
  // for 125 ms or 250 ms; the call sleeps that long (never holding the lock),
  // and the change from EnabledDriver to Disabled sleeps 125 ms after waking
  // the worker. Always wakes the worker.
  void SetState(FieldState state);

  // Ends the worker at its next wake-up and waits for it. The lines keep the
  // last pattern written; later requests are recorded but nothing acts on
  // them. A second call returns at once.
  void Stop();

  // Thread start routine: runs ThreadMain on `self`; returns null.
  static void* ThreadEntry(void* self);

 private:
  void Start();
  // The worker loop; returns only when Stop has been called.
  void ThreadMain();

  pthread_t worker_thread_{};
  FieldState requested_state_ = Disabled;  // guarded by lock_
  uint32_t applied_state_;                 // worker only; kNoStateYet before the first tick
  pthread_mutex_t lock_;
  pthread_cond_t wake_up_;
  bool stop_flag_ = false;  // guarded by lock_
  std::unique_ptr<ZarnNetDriver> driver_;
  const DeadlineClock clock_;
  bool worker_started_ = false;  // host thread only
  bool worker_joined_ = false;   // host thread only
};
