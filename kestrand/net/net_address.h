// Listen addresses in the "host:port" form: ":5002" (every interface),
// "127.0.0.1:0", "[::1]:8089", "localhost:5002".
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kestrand/base/status.h"

namespace kestrand {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family() const { return storage.ss_family; }
};

// Resolves `address` for a socket of `socket_type` (SOCK_DGRAM or
// SOCK_STREAM). An empty host gives the IPv6 and IPv4 wildcard addresses,
// in that order (bind the first that works, dual-stack). Errors read like
// "address 5002: missing port in address".
Result<std::vector<SocketAddress>> ResolveListenAddress(const std::string& address,
                                                        int socket_type);

// Numeric text of an address, "127.0.0.1:5002" or "[::1]:5002".
std::string AddressText(const sockaddr* address, socklen_t length);

// Creates a socket bound to the first usable address of `address`; for a
// wildcard IPv6 address it also accepts IPv4 (IPV6_V6ONLY off). Returns the
// descriptor; the error reads "listen udp :5002: bind: Address already in use".
Result<int> BindSocket(const std::string& address, int socket_type);

// Asks for `wanted` bytes of receive buffer on socket `fd` (past the
// system's limit where the process may) and returns the usable size the
// kernel granted, in bytes.
int SetReceiveBuffer(int fd, int wanted);

// The port socket `fd` is bound to; 0 when it cannot be read.
uint16_t LocalPort(int fd);

}  // namespace kestrand
