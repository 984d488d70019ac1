// A bound UDP socket together with the descriptor that wakes its reader,
// so a receive thread can sleep until a datagram comes or it is told to
// stop.
//
// Threads: Open and Close from the owner's controlling thread, while no
// reader runs; WaitReadable from the one receive thread; Wake from any
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "kestrand/status.h"

namespace kestrand {

class UdpListener {
 public:
  UdpListener() = default;
  ~UdpListener() { Close(); }
  UdpListener(const UdpListener&) = delete;
  UdpListener& operator=(const UdpListener&) = delete;

  // Binds `address` (":5002", "127.0.0.1:0") and asks for `receive_buffer`
  // bytes of receive buffer. Fails with "listen udp :5002: bind: Address
  // already in use" and the like.
  Status Open(const std::string& address, int receive_buffer);
  // Waits up to `timeout` (negative: without end) for a datagram; true when
  // one is waiting, false on time-out or after Wake.
  bool WaitReadable(std::chrono::milliseconds timeout) const;
  // Makes every WaitReadable, now and later, return at once.
  void Wake() const;
  void Close();

  int fd() const { return fd_; }
  uint16_t port() const { return port_; }
  // The receive buffer the kernel granted, in bytes.
  int receive_buffer() const { return receive_buffer_; }

 private:
  int fd_ = -1;
  int wake_fd_ = -1;
  uint16_t port_ = 0;
  int receive_buffer_ = 0;
};

}  // namespace kestrand
