// The state driver's worker and its state requests.
//
// The worker ticks on a fixed grid of absolute deadlines, each the previous
// one plus 25 ms, so time spent in USB writes never makes the period drift
// and deadlines already past (after slow writes) return at once until the
// ticks catch up. A signal ends the pending wait early: that tick runs ahead
// of time and the next wait runs to the deadline after it.
//
// The grid is kept on the monotonic clock, which nobody sets, so a change of
// the wall clock neither stalls a field nor makes it burst through ticks.
// The deadline clock is a seam, though (tests step theirs), so the worker
// also re-anchors the grid on a reading that cannot come from a steady clock:
// a deadline more than a few ticks ahead, or more than a second behind.
#include "fielddrivers/crystal/linux/ZarnNetPosix.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr uint32_t kNoStateYet = 255;  // handled like Idle
constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kTickNanos = 25000000;
// A signalled tick leaves the next deadline at most two ticks ahead.
constexpr int64_t kMaxLeadNanos = 4 * kTickNanos;
// Slow writes leave the worker behind by a few hundred milliseconds, which it
// catches up so the grid does not drift; further behind, catching up would
// only be a burst of writes.
constexpr int64_t kMaxLagNanos = kNanosPerSecond;
constexpr useconds_t kIntermediateMicros = 125000;
constexpr useconds_t kLongIntermediateMicros = 250000;
constexpr useconds_t kClosingSleepMicros = 125000;
// Blink step limits: the LEDs change every limit + 1 ticks.
constexpr int kSlowBlinkLimit = 20;
constexpr int kFastBlinkLimit = 1;
constexpr int kIdlePulseTicks = 20;

void Say(const char* message) {
  std::fputs(message, stderr);
  std::fflush(stderr);
}

// The LED and pulse timing of the worker: local to ThreadMain.
struct BlinkState {
  bool leds_lit = true;
  int counter = 0;
};

void BlinkStep(ZarnNetDriver& driver, BlinkState& blink, int limit) {
  const int ticks = blink.counter++;
  if (ticks < limit) return;
  if (blink.leds_lit) {
    driver.SetLedsOff();
  } else {
    driver.SetLedsOn();
  }
  blink.leds_lit = !blink.leds_lit;
  blink.counter = 0;
}

void IdleStep(ZarnNetDriver& driver, BlinkState& blink) {
  const int ticks = blink.counter++;
  if (ticks < kIdlePulseTicks) {
    driver.SetAutoOn();
    return;
  }
  if (blink.leds_lit) {
    driver.SetLedsOffAutoOn();
  } else {
    driver.SetLedsOnAutoOn();
  }
  blink.leds_lit = !blink.leds_lit;
  blink.counter = 0;
}

// One tick: enter `state` when it differs from `applied`, else stay in it.
void HandleTick(ZarnNetDriver& driver, BlinkState& blink, uint32_t state, uint32_t applied) {
  const bool entering = state != applied;
  switch (state) {
    case ZarnNet::Disabled:
    case ZarnNet::DisabledAuto:
      if (!entering) {
        BlinkStep(driver, blink, kSlowBlinkLimit);
        return;
      }
      if (state == ZarnNet::Disabled) {
        Say("Entering Disabled state\n");
        driver.SetDisableDriverState();
      } else {
        Say("Entering Disabled/Auto state\n");
        driver.SetDisableAutoState();
      }
      blink = BlinkState{};
      return;
    case ZarnNet::EnabledDriver:
      if (entering) {
        Say("Entering Enabled/Driver state\n");
        driver.SetEnableDriverState();
      }
      return;
    case ZarnNet::EnabledAutonomous:
      if (!entering) {
        BlinkStep(driver, blink, kFastBlinkLimit);
        return;
      }
      Say("Entering Enabled/Autonomous state\n");
      driver.SetEnableAutoState();
      blink.counter = 0;  // the LED phase carries over
      return;
    case ZarnNet::Idle:
    case kNoStateYet:
      if (entering) {
        Say("Entering Idle state\n");
        driver.SetDisableAutoState();
        blink = BlinkState{};
      } else {
        IdleStep(driver, blink);
      }
      driver.SetAutoOff();
      return;
    default:
      return;
  }
}

timespec ToTimespec(int64_t nanos) {
  return timespec{static_cast<time_t>(nanos / kNanosPerSecond),
                  static_cast<long>(nanos % kNanosPerSecond)};
}

// The deadline after `previous`, or a fresh grid from `now` when the clock
// has jumped.
int64_t NextDeadline(int64_t previous, int64_t now) {
  const int64_t next = previous + kTickNanos;
  if (next - now > kMaxLeadNanos || now - next > kMaxLagNanos) return now + kTickNanos;
  return next;
}

// How SetState moves from one requested state to another. Pairs not listed
// change nothing.
struct Transition {
  ZarnNet::FieldState from;
  ZarnNet::FieldState to;
  bool has_intermediate;
  ZarnNet::FieldState intermediate;
  useconds_t intermediate_micros;
  bool closing_sleep;
};

constexpr Transition kTransitions[] = {
    {ZarnNet::Disabled, ZarnNet::EnabledDriver, false, ZarnNet::Disabled, 0, false},
    {ZarnNet::Disabled, ZarnNet::EnabledAutonomous, false, ZarnNet::Disabled, 0, false},
    {ZarnNet::Disabled, ZarnNet::Idle, false, ZarnNet::Disabled, 0, false},
    {ZarnNet::Idle, ZarnNet::EnabledDriver, true, ZarnNet::Disabled, kIntermediateMicros, false},
    {ZarnNet::Idle, ZarnNet::EnabledAutonomous, true, ZarnNet::DisabledAuto, kIntermediateMicros,
     false},
    {ZarnNet::Idle, ZarnNet::Disabled, true, ZarnNet::DisabledAuto, kIntermediateMicros, false},
    {ZarnNet::EnabledDriver, ZarnNet::Disabled, false, ZarnNet::Disabled, 0, true},
    {ZarnNet::EnabledDriver, ZarnNet::EnabledAutonomous, false, ZarnNet::Disabled, 0, false},
    {ZarnNet::EnabledDriver, ZarnNet::Idle, true, ZarnNet::Disabled, kIntermediateMicros, false},
    {ZarnNet::EnabledAutonomous, ZarnNet::EnabledDriver, false, ZarnNet::Disabled, 0, false},
    {ZarnNet::EnabledAutonomous, ZarnNet::Disabled, true, ZarnNet::DisabledAuto,
     kIntermediateMicros, false},
    {ZarnNet::EnabledAutonomous, ZarnNet::Idle, true, ZarnNet::EnabledDriver,
     kLongIntermediateMicros, false},
};

const Transition* FindTransition(ZarnNet::FieldState from, ZarnNet::FieldState to) {
  for (const Transition& transition : kTransitions) {
    if (transition.from == from && transition.to == to) return &transition;
  }
  return nullptr;
}

}  // namespace

int64_t ZarnNet::MonotonicNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

ZarnNet::ZarnNet(libusb_device_handle* handle, DeadlineClock clock)
    : applied_state_(kNoStateYet), driver_(std::make_unique<ZarnNetDriver>(handle)), clock_(clock) {
  Start();
}

ZarnNet::ZarnNet(std::shared_ptr<const DeviceLink> link, DeadlineClock clock)
    : applied_state_(kNoStateYet),
      driver_(std::make_unique<ZarnNetDriver>(std::move(link))),
      clock_(clock) {
  Start();
}

void ZarnNet::Start() {
  pthread_mutex_init(&lock_, nullptr);
  pthread_condattr_t monotonic;
  pthread_condattr_init(&monotonic);
  pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
  pthread_cond_init(&wake_up_, &monotonic);
  pthread_condattr_destroy(&monotonic);
  worker_started_ = pthread_create(&worker_thread_, nullptr, &ZarnNet::ThreadEntry, this) == 0;
}

ZarnNet::~ZarnNet() {
  // Its owner stops the worker first; stopping here as well keeps a
  // forgotten Stop from leaving a worker on a freed driver.
  Stop();
  driver_.reset();
  pthread_cond_destroy(&wake_up_);
  pthread_mutex_destroy(&lock_);
}

void* ZarnNet::ThreadEntry(void* self) {
  static_cast<ZarnNet*>(self)->ThreadMain();
  return nullptr;
}

void ZarnNet::ThreadMain() {
  driver_->SetDisableDriverState();
  BlinkState blink;
  int64_t deadline = clock_();
  for (;;) {
    uint32_t state = applied_state_;
    const int64_t now = clock_();
    deadline = NextDeadline(deadline, now);
    // The condition variable waits on CLOCK_MONOTONIC: the same distance to
    // the deadline, whatever clock the deadline was read from.
    const timespec until = ToTimespec(MonotonicNanos() + (deadline - now));
    bool stop = false;
    if (pthread_mutex_lock(&lock_) == 0) {
      // A signal or the deadline: either way this is the tick.
      pthread_cond_timedwait(&wake_up_, &lock_, &until);
      state = requested_state_;
      stop = stop_flag_;
      pthread_mutex_unlock(&lock_);
    }
    if (stop) return;
    HandleTick(*driver_, blink, state, applied_state_);
    applied_state_ = state;
  }
}

void ZarnNet::SetState(FieldState state) {
  bool closing_sleep = false;
  if (pthread_mutex_lock(&lock_) == 0) {
    bool locked = true;
    if (const Transition* transition = FindTransition(requested_state_, state)) {
      if (transition->has_intermediate) {
        // The worker shows the intermediate state at its next regular tick
        // while this thread sleeps without the lock.
        requested_state_ = transition->intermediate;
        pthread_mutex_unlock(&lock_);
        usleep(transition->intermediate_micros);
        locked = pthread_mutex_lock(&lock_) == 0;
      }
      if (locked) requested_state_ = state;
      closing_sleep = transition->closing_sleep;
    }
    if (locked) pthread_mutex_unlock(&lock_);
  }
  pthread_cond_signal(&wake_up_);
  if (closing_sleep) usleep(kClosingSleepMicros);
}

void ZarnNet::Stop() {
  // Waiting a second time for a thread already waited for is undefined.
  if (worker_joined_) return;
  if (pthread_mutex_lock(&lock_) != 0) return;
  stop_flag_ = true;
  pthread_mutex_unlock(&lock_);
  pthread_cond_signal(&wake_up_);
  if (worker_started_) pthread_join(worker_thread_, nullptr);
  worker_joined_ = true;
}
