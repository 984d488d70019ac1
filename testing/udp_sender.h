// Sending datagrams to a receiver on loopback, for tests, benchmarks and the
// load kit. Used by one thread at a time.
#pragma once

#include <netinet/in.h>
#include <sys/uio.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace testlib {

// One socket that sends to 127.0.0.1 (or ::1) at `port`.
class UdpSender {
 public:
  explicit UdpSender(uint16_t port, bool ipv6 = false);
  ~UdpSender();
  UdpSender(const UdpSender&) = delete;
  UdpSender& operator=(const UdpSender&) = delete;

  // False when the kernel refused the datagram (no IPv6 loopback, a full
  // socket buffer).
  bool Send(std::span<const uint8_t> datagram);
  bool Send(std::string_view datagram);

  // Sends every datagram of `datagrams` (strings or byte vectors) in as few
  // system calls as the kernel allows, for load generators; false when the
  // kernel refused one (the rest are not sent).
  template <typename Datagrams>
  bool SendBatch(const Datagrams& datagrams) {
    std::vector<iovec> parts;
    parts.reserve(std::size(datagrams));
    for (const auto& d : datagrams) {
      parts.push_back({const_cast<void*>(static_cast<const void*>(std::data(d))),
                       std::size(d) * sizeof *std::data(d)});
    }
    return SendParts(parts);
  }

 private:
  bool SendParts(std::span<iovec> datagrams);

  int fd_;
  bool ipv6_;
  sockaddr_in to4_{};
  sockaddr_in6 to6_{};
};

}  // namespace testlib
