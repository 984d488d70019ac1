#include "testing/buffer_paced_sender.h"

#include <bit>

#include "testing/udp_queue.h"
#include "testing/wait.h"

namespace testlib {
namespace {

// Packet headers and the kernel's own records around each datagram.
constexpr size_t kHeaderRoom = 512;
constexpr int64_t kBookkeeping = 1024;

}  // namespace

BufferPacedSender::BufferPacedSender(uint16_t port, int receive_buffer, bool ipv6)
    : sender_(port, ipv6), port_(port), capacity_(receive_buffer) {}

int64_t BufferPacedSender::MaxCharge(size_t size) {
  // Buffers come in powers of two; the charge is the buffer, not the payload.
  return static_cast<int64_t>(std::bit_ceil(size + kHeaderRoom)) + kBookkeeping;
}

bool BufferPacedSender::Send(std::span<const uint8_t> datagram) {
  if (stalled_) return false;
  const int64_t charge = MaxCharge(datagram.size());
  if (queued_bound_ + charge > capacity_) {
    int64_t queued = 0;
    const bool room = WaitUntil([&] {
                        queued = UdpQueuedBytes(port_).value_or(capacity_);
                        // An empty queue takes any one datagram.
                        return queued == 0 || queued + charge <= capacity_;
                      }).has_value();
    if (!room) {
      stalled_ = true;
      return false;
    }
    queued_bound_ = queued;
  }
  queued_bound_ += charge;
  return sender_.Send(datagram);
}

bool BufferPacedSender::Send(std::string_view datagram) {
  return Send(std::span(reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size()));
}

}  // namespace testlib
