/*
 * Runs calls of a datagram maker at a fixed pace on one thread. Run builds up a fractional debt of
 * calls each tick and pays off the whole ones, while Stop raises a flag that Run looks at between
 * bursts, so a burst under way finishes first.
 */
#include "tests/loadkit/udp_load.h"

#include <time.h>

#include "testing/udp_sender.h"

namespace loadkit {
namespace {

constexpr long kTickNanos = 1000000;  // one burst per millisecond
constexpr long kNanosPerSecond = 1000000000;
constexpr double kTicksPerSecond = 1000.0;

void Advance(timespec& t, long nanos) {
  t.tv_nsec += nanos;
  while (t.tv_nsec >= kNanosPerSecond) {
    t.tv_nsec -= kNanosPerSecond;
    ++t.tv_sec;
  }
}

}  // namespace

PacedSender::PacedSender(uint16_t port, double rate, Maker make, uint64_t limit)
    : make_(std::move(make)), thread_([this, port, rate, limit] { Run(port, rate, limit); }) {}

PacedSender::~PacedSender() { Stop(); }

void PacedSender::Stop() {
  stopping_ = true;
  Join();
}

void PacedSender::Join() {
  if (thread_.joinable()) thread_.join();
}

void PacedSender::Run(uint16_t port, double rate, uint64_t limit) {
  testlib::UdpSender target(port);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  // At 2500 calls a second this is 2.5, so bursts alternate between 2 and 3 calls.
  const double per_tick = rate / kTicksPerSecond;
  double owed = 0;
  uint64_t i = 0;
  while (!stopping_.load() && (limit == 0 || i < limit)) {
    owed += per_tick;
    for (; owed >= 1 && (limit == 0 || i < limit); owed -= 1, ++i) {
      bool all_sent = true;
      for (const std::string& datagram : make_(i)) all_sent = target.Send(datagram) && all_sent;
      if (all_sent) {
        ++sent_;
      } else {
        ++refused_;
      }
    }
    Advance(next, kTickNanos);
    // The deadline is absolute, so time spent sending does not add up to drift; after a late burst
    // the sleeps return at once until caught up.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}

}  // namespace loadkit
