#include "testing/udp_sender.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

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
  return ::sendto(fd_, datagram.data(), datagram.size(), 0, to, length) ==
         static_cast<ssize_t>(datagram.size());
}

bool UdpSender::Send(std::string_view datagram) {
  return Send(std::span(reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size()));
}

}  // namespace testlib
