// Sending field datagrams to a receiver on loopback, and waiting with a
// generous bound for what the receiver does with them. Test thread only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <thread>

namespace k4fieldlog::testkit {

// Long enough for a loaded 2-core machine running sanitizers.
inline constexpr std::chrono::seconds kWaitBound{20};

// One socket that sends datagrams to 127.0.0.1 (or ::1) at `port`.
class UdpSender {
 public:
  explicit UdpSender(uint16_t port, bool ipv6 = false)
      : fd_(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0)) {
    if (ipv6) {
      to6_.sin6_family = AF_INET6;
      to6_.sin6_port = htons(port);
      to6_.sin6_addr = in6addr_loopback;
    } else {
      to4_.sin_family = AF_INET;
      to4_.sin_port = htons(port);
      to4_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ipv6_ = ipv6;
  }
  ~UdpSender() { ::close(fd_); }
  UdpSender(const UdpSender&) = delete;
  UdpSender& operator=(const UdpSender&) = delete;

  // False when the datagram could not be sent (no IPv6 loopback, say).
  bool Send(std::span<const uint8_t> datagram) {
    const sockaddr* to =
        ipv6_ ? reinterpret_cast<const sockaddr*>(&to6_) : reinterpret_cast<const sockaddr*>(&to4_);
    const socklen_t length = ipv6_ ? sizeof to6_ : sizeof to4_;
    return ::sendto(fd_, datagram.data(), datagram.size(), 0, to, length) ==
           static_cast<ssize_t>(datagram.size());
  }

 private:
  int fd_;
  bool ipv6_ = false;
  sockaddr_in to4_{};
  sockaddr_in6 to6_{};
};

// Polls `condition` until it holds or kWaitBound has passed; its last answer.
template <typename Condition>
bool WaitUntil(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace k4fieldlog::testkit
