// A bound UDP socket together with the descriptor that wakes its reader,
// and the receive loop both UDP intakes run on it: datagrams are taken off
// the socket in order, a batch at a time, each into a buffer of its own,
// until the listener is woken for good. Each intake keeps only its own rules
// (what a datagram means, what to do while the socket is empty).
//
// Threads: Open and Close from the owner's controlling thread, while no
// reader runs; ReceiveLoop and WaitReadable from the one receive thread;
// Wake from any thread.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "kestrand/base/status.h"

namespace kestrand {

// What the receive loop calls, on the receive thread.
class DatagramSink {
 public:
  virtual ~DatagramSink() = default;
  // One datagram, cut to the loop's buffer size. `bytes` is valid only
  // during the call: the buffer is reused for a later datagram.
  virtual void OnDatagram(std::span<const uint8_t> bytes, const sockaddr_storage& sender) = 0;
  // After the datagrams of one batch; false ends the loop.
  virtual bool OnBatchEnd() { return true; }
  // Nothing is waiting on the socket. Returns once the sink wants to read
  // again: typically after WaitReadable.
  virtual void OnIdle() = 0;
  // Receiving failed: "read udp <address>: <reason>". The loop goes on.
  virtual void OnReceiveError(const std::string& text) = 0;
};

class UdpListener {
 public:
  // Datagrams taken off the socket per system call (where the platform has
  // batch receive; elsewhere one per call, in the same loop).
  static constexpr size_t kReceiveBatch = 32;

  UdpListener() = default;
  ~UdpListener() { Close(); }
  UdpListener(const UdpListener&) = delete;
  UdpListener& operator=(const UdpListener&) = delete;

  // Binds `address` (":5002", "127.0.0.1:0") and asks for `receive_buffer`
  // bytes of receive buffer. Fails with "listen udp :5002: bind: Address
  // already in use" and the like.
  Status Open(const std::string& address, int receive_buffer);
  // Receives into buffers of `datagram_bytes` each (longer datagrams are
  // cut) and hands each datagram to `sink`, until Wake or until the sink's
  // OnBatchEnd says stop. Receive errors name `address`.
  void ReceiveLoop(size_t datagram_bytes, DatagramSink& sink);
  // Waits up to `timeout` (negative: without end) for a datagram; true when
  // one is waiting, false on time-out or after Wake.
  bool WaitReadable(std::chrono::milliseconds timeout) const;
  // Makes every WaitReadable, now and later, return at once, and ends
  // ReceiveLoop after the datagram at hand.
  void Wake() const;
  bool woken() const { return woken_.load(); }
  void Close();

  int fd() const { return fd_; }
  uint16_t port() const { return port_; }
  // The receive buffer the kernel granted, in bytes.
  int receive_buffer() const { return receive_buffer_; }

 private:
  // Takes up to kReceiveBatch datagrams without waiting; the count, or -1
  // with errno set (EAGAIN when none is waiting).
  int ReceiveBatch(std::span<uint8_t> buffers, size_t datagram_bytes,
                   std::span<sockaddr_storage> senders, std::span<size_t> sizes);

  std::string address_;
  int fd_ = -1;
  int wake_read_fd_ = -1;   // readable once woken
  int wake_write_fd_ = -1;  // the same descriptor where eventfd is used
  uint16_t port_ = 0;
  int receive_buffer_ = 0;
  mutable std::atomic<bool> woken_{false};
};

}  // namespace kestrand
