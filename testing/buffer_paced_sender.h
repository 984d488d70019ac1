// A UDP sender for zero-loss burst tests. The kernel holds a burst in the
// receiver's socket buffer only up to what it granted (16 MiB asked for, far
// less without the right to raise the limit), and how fast the receiving
// thread empties it depends on how busy the machine is. This sender never
// lets its datagrams overrun the granted buffer: before a datagram that might
// not fit, it waits until the receiver has taken enough off its socket. A
// burst of any length then arrives whole exactly when the receiver reads
// every datagram it is given, root or not, idle machine or loaded.
// Test thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "testing/udp_sender.h"

namespace testlib {

class BufferPacedSender {
 public:
  // Sends to the receiver on loopback `port` whose socket was granted
  // `receive_buffer` bytes (what the receiver reports it got).
  BufferPacedSender(uint16_t port, int receive_buffer, bool ipv6 = false);

  // False when the kernel refused the datagram, or the receiver left no room
  // for it within kWaitBound (a receiver that stopped reading; every later
  // datagram is then refused at once, so a failing test ends promptly).
  bool Send(std::span<const uint8_t> datagram);
  bool Send(std::string_view datagram);

  // The most bytes one datagram of `size` bytes may cost in the receive
  // queue: the kernel charges the whole allocation behind it, not only its
  // payload. Generous, so a burst never counts on the exact figure.
  static int64_t MaxCharge(size_t size);

 private:
  UdpSender sender_;
  uint16_t port_;
  int64_t capacity_;
  // Bytes that may be queued now: the last reading of the queue plus what
  // was sent since, each at its MaxCharge.
  int64_t queued_bound_ = 0;
  bool stalled_ = false;
};

}  // namespace testlib
