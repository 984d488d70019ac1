/*
 * Receives UDP datagrams in batches and hands them to a sink until told to stop. Open binds the
 * socket and makes the wake descriptors. ReceiveLoop drains the socket without blocking and leaves
 * the waiting to the sink's OnIdle, which can use WaitReadable. Wake sets a flag that the loop
 * tests between batches and makes a descriptor readable, which ends a poll in progress. Neither is
 * reset, not even by Close and a new Open.
 */
#include "kestrand/net/udp_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "kestrand/base/platform.h"
#include "kestrand/net/net_address.h"

#if KESTRAN_HAVE_EVENTFD
#include <sys/eventfd.h>
#endif

namespace kestrand {
namespace {

// The wake descriptor pair: an eventfd (both ends one descriptor) where
// there is one, else a pipe. Both never block and are closed on exec.
Status OpenWakeDescriptors(int& read_fd, int& write_fd) {
#if KESTRAN_HAVE_EVENTFD
  read_fd = write_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (read_fd < 0) return Status::Error(std::string("eventfd: ") + std::strerror(errno));
#else
  int ends[2];
  if (::pipe(ends) != 0) return Status::Error(std::string("pipe: ") + std::strerror(errno));
  // pipe takes no flags, so they are set afterwards; the status flags are read first so that
  // O_NONBLOCK is added to them.
  for (int fd : ends) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  read_fd = ends[0];
  write_fd = ends[1];
#endif
  return Status();
}

}  // namespace

// The socket is stored only once the wake descriptors exist too, so a failed first Open leaves the
// listener closed.
Status UdpListener::Open(const std::string& address, int receive_buffer) {
  Result<int> fd = BindSocket(address, SOCK_DGRAM);
  if (!fd.ok()) return fd.status();
  Status wake = OpenWakeDescriptors(wake_read_fd_, wake_write_fd_);
  if (!wake.ok()) {
    ::close(*fd);
    wake_read_fd_ = wake_write_fd_ = -1;
    return Status::Error("listen udp " + address + ": " + wake.error());
  }
  address_ = address;
  fd_ = *fd;
  receive_buffer_ = SetReceiveBuffer(fd_, receive_buffer);
  port_ = LocalPort(fd_);
  return Status();
}

// `senders` sets the number of slots, which must not exceed kReceiveBatch. `sizes` needs as many
// entries, and `buffers` that many times `datagram_bytes`.
int UdpListener::ReceiveBatch(std::span<uint8_t> buffers, size_t datagram_bytes,
                              std::span<sockaddr_storage> senders, std::span<size_t> sizes) {
  const size_t slots = senders.size();
#if KESTRAN_HAVE_RECVMMSG
  iovec iovecs[kReceiveBatch];
  mmsghdr headers[kReceiveBatch];
  for (size_t i = 0; i < slots; ++i) {
    iovecs[i] = {buffers.data() + i * datagram_bytes, datagram_bytes};
    headers[i] = {};
    headers[i].msg_hdr.msg_iov = &iovecs[i];
    headers[i].msg_hdr.msg_iovlen = 1;
    headers[i].msg_hdr.msg_name = &senders[i];
    headers[i].msg_hdr.msg_namelen = sizeof senders[i];
  }
  // Without MSG_TRUNC a longer datagram fills its buffer and the rest is lost.
  const int received =
      ::recvmmsg(fd_, headers, static_cast<unsigned>(slots), MSG_DONTWAIT, nullptr);
  // After a failure `received` is -1, so nothing is copied and errno reaches the caller as it was
  // set.
  for (int i = 0; i < received; ++i)
    sizes[i] = std::min<size_t>(headers[i].msg_len, datagram_bytes);
  return received;
#else
  // One datagram per call: the same order and the same cut, more calls.
  size_t received = 0;
  while (received < slots) {
    socklen_t sender_size = sizeof senders[received];
    const ssize_t size =
        ::recvfrom(fd_, buffers.data() + received * datagram_bytes, datagram_bytes, MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&senders[received]), &sender_size);
    // A size of 0 is an empty datagram and not an end of stream, so it is counted like the others.
    if (size < 0) {
      if (received > 0) break;  // report the error (or EAGAIN) on the next call
      return -1;
    }
    sizes[received] = std::min<size_t>(static_cast<size_t>(size), datagram_bytes);
    ++received;
  }
  return static_cast<int>(received);
#endif
}

void UdpListener::ReceiveLoop(size_t datagram_bytes, DatagramSink& sink) {
  std::vector<uint8_t> buffers(kReceiveBatch * datagram_bytes);
  std::vector<sockaddr_storage> senders(kReceiveBatch);
  std::vector<size_t> sizes(kReceiveBatch);
  while (!woken()) {
    const int received = ReceiveBatch(buffers, datagram_bytes, senders, sizes);
    if (received < 0) {
      // An interrupted call is neither idle nor an error; it is just tried again.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        sink.OnIdle();
      } else if (errno != EINTR) {
        sink.OnReceiveError("read udp " + address_ + ": " + std::strerror(errno));
      }
      continue;
    }
    // A batch is delivered to its end even if Wake comes meanwhile; the flag is tested again only
    // before the next receive.
    for (int i = 0; i < received; ++i) {
      sink.OnDatagram(std::span<const uint8_t>(buffers.data() + i * datagram_bytes, sizes[i]),
                      senders[i]);
    }
    if (!sink.OnBatchEnd()) return;
  }
}

bool UdpListener::WaitReadable(std::chrono::milliseconds timeout) const {
  pollfd waits[2] = {{fd_, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
  const int ready = ::poll(waits, 2, static_cast<int>(timeout.count()));
  // Wake wins when both descriptors are ready, so a steady flow of datagrams cannot hide it. A
  // failed or interrupted poll also gives false.
  return ready > 0 && (waits[0].revents & POLLIN) != 0 && (waits[1].revents & POLLIN) == 0;
}

void UdpListener::Wake() const {
  // Set before the write, so a reader roused by the descriptor already finds woken() true.
  woken_.store(true);
  if (wake_write_fd_ < 0) return;
  // Never read back: the descriptor reads as ready from now on.
  const uint64_t one = 1;
  // If the write is refused because the descriptor is full, it is readable already, so the result
  // does not matter.
  [[maybe_unused]] const ssize_t written = ::write(wake_write_fd_, &one, sizeof one);
}

void UdpListener::Close() {
  if (fd_ >= 0) ::close(fd_);
  if (wake_read_fd_ >= 0) ::close(wake_read_fd_);
  // With an eventfd both members hold one descriptor, which must be closed once only. The -1 below
  // makes a second Close, as from the destructor, do nothing.
  if (wake_write_fd_ >= 0 && wake_write_fd_ != wake_read_fd_) ::close(wake_write_fd_);
  fd_ = wake_read_fd_ = wake_write_fd_ = -1;
}

}  // namespace kestrand
