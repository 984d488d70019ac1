/*
 * Sends UDP datagrams to one loopback address, fixed at construction, through an unconnected
 * socket, so every send passes the address along. Single sends go through sendto, batches through
 * sendmmsg.
 */
#include "testing/udp_sender.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace testlib {

UdpSender::UdpSender(uint16_t port, bool ipv6)
    : fd_(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0)), ipv6_(ipv6) {
  if (ipv6) {
    to6_.sin6_family = AF_INET6;
    to6_.sin6_port = htons(port);
    to6_.sin6_addr = in6addr_loopback;
  } else {
    to4_.sin_family = AF_INET;
    to4_.sin_port = htons(port);
    to4_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
}

UdpSender::~UdpSender() { ::close(fd_); }

bool UdpSender::Send(std::span<const uint8_t> datagram) {
  const sockaddr* to =
      ipv6_ ? reinterpret_cast<const sockaddr*>(&to6_) : reinterpret_cast<const sockaddr*>(&to4_);
  const socklen_t length = ipv6_ ? sizeof to6_ : sizeof to4_;
  // A failed call returns -1, which matches no size; an empty datagram returns 0 and counts as
  // sent.
  return ::sendto(fd_, datagram.data(), datagram.size(), 0, to, length) ==
         static_cast<ssize_t>(datagram.size());
}

bool UdpSender::SendParts(std::span<iovec> datagrams) {
  // Value-initialized, so the control and flag fields not set below are zero.
  std::vector<mmsghdr> headers(datagrams.size());
  for (size_t i = 0; i < datagrams.size(); ++i) {
    headers[i].msg_hdr.msg_name = ipv6_ ? static_cast<void*>(&to6_) : static_cast<void*>(&to4_);
    headers[i].msg_hdr.msg_namelen = ipv6_ ? sizeof to6_ : sizeof to4_;
    // One iovec per header keeps each entry a datagram of its own.
    headers[i].msg_hdr.msg_iov = &datagrams[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  // The kernel may take only part of a batch: with 1500 entries and 1024 taken, the next call
  // starts at entry 1024. An empty batch makes no call and succeeds.
  for (size_t done = 0; done < headers.size();) {
    const int sent =
        ::sendmmsg(fd_, headers.data() + done, static_cast<unsigned>(headers.size() - done), 0);
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

bool UdpSender::Send(std::string_view datagram) {
  return Send(std::span(reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size()));
}

}  // namespace testlib
