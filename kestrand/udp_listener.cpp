/*
 * Pairs a bound UDP socket with an eventfd, so that a single poll in WaitReadable can end on a
 * datagram, on the time-out or on a call of Wake from another thread.
 */
#include "kestrand/udp_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kestrand/net_address.h"

namespace kestrand {

Status UdpListener::Open(const std::string& address, int receive_buffer) {
  Result<int> fd = BindSocket(address, SOCK_DGRAM);
  if (!fd.ok()) return fd.status();
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) {
    // The error text is taken before close, which may change errno. fd_ is not set yet, so the
    // socket must be closed here.
    const std::string error = std::strerror(errno);
    ::close(*fd);
    return Status::Error("listen udp " + address + ": eventfd: " + error);
  }
  fd_ = *fd;
  receive_buffer_ = SetReceiveBuffer(fd_, receive_buffer);
  port_ = LocalPort(fd_);
  return Status();
}

bool UdpListener::WaitReadable(std::chrono::milliseconds timeout) const {
  pollfd waits[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  const int ready = ::poll(waits, 2, static_cast<int>(timeout.count()));
  // A wake wins over a waiting datagram, and a failed poll, for instance one interrupted by a
  // signal, also gives false.
  return ready > 0 && (waits[0].revents & POLLIN) != 0 && (waits[1].revents & POLLIN) == 0;
}

void UdpListener::Wake() const {
  if (wake_fd_ < 0) return;
  // The counter stays non-zero: the descriptor reads as ready from now on.
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
}

void UdpListener::Close() {
  if (fd_ >= 0) ::close(fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
  // Resetting both lets Close run again, as the destructor does after an explicit call.
  fd_ = wake_fd_ = -1;
}

}  // namespace kestrand
