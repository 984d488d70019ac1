/*
 * Turns "host:port" text into bound sockets, and socket addresses back into text. BindSocket is
 * the main path: ResolveListenAddress splits the text and looks it up, then the addresses are
 * tried in turn until one binds, so the resolver's order decides which family is served. Failures
 * come back as a Status naming the address. The descriptor of a failed attempt is closed here; a
 * returned one belongs to the caller.
 */
#include "kestrand/net/net_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrand {
namespace {

struct HostPort {
  std::string host;
  std::string port;
};

// Splits at the last colon, so the colons inside a bracketed host stay with it: "[::1]:8089" gives
// "::1" and "8089". An empty host is allowed and stands for the wildcard.
Result<HostPort> SplitHostPort(const std::string& address) {
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos) {
    return Status::Error("address " + address + ": missing port in address");
  }
  std::string host = address.substr(0, colon);
  std::string port = address.substr(colon + 1);
  if (!host.empty() && host.front() == '[') {
    // A lone "[" fails here too, so the substr below has at least two characters to strip.
    if (host.back() != ']') return Status::Error("address " + address + ": missing ']' in address");
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    // Without brackets, "::1:5002" could be a host alone or a host and port, so it is refused.
    return Status::Error("address " + address + ": too many colons in address");
  }
  if (port.empty()) return Status::Error("address " + address + ": missing port in address");
  return HostPort{host, port};
}

const char* Network(int socket_type) { return socket_type == SOCK_DGRAM ? "udp" : "tcp"; }

}  // namespace

Result<std::vector<SocketAddress>> ResolveListenAddress(const std::string& address,
                                                        int socket_type) {
  Result<HostPort> parts = SplitHostPort(address);
  if (!parts.ok()) return parts.status();
  addrinfo hints{};
  // Naming the socket type keeps getaddrinfo from listing an address once per protocol.
  hints.ai_socktype = socket_type;
  hints.ai_flags = AI_PASSIVE;
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  // A null host together with AI_PASSIVE yields the wildcard addresses; with a host given, the
  // flag has no effect.
  const char* host = parts->host.empty() ? nullptr : parts->host.c_str();
  const int code = getaddrinfo(host, parts->port.c_str(), &hints, &found);
  if (code != 0) {
    return Status::Error("lookup " + address + ": " + gai_strerror(code));
  }
  std::vector<SocketAddress> addresses;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    SocketAddress entry;
    // Copied out because the list is freed right after the loop.
    std::memcpy(&entry.storage, a->ai_addr, a->ai_addrlen);
    entry.length = a->ai_addrlen;
    addresses.push_back(entry);
  }
  freeaddrinfo(found);
  // Only the first usable address is bound. For the wildcard that is the
  // IPv6 one, whose dual-stack socket covers both families; for a host name
  // it is the IPv4 one, where local senders to "localhost" usually send.
  const int first_family = host == nullptr ? AF_INET6 : AF_INET;
  // Stable, so addresses of one family keep the resolver's order. The other family stays behind
  // them as a fallback for BindSocket.
  std::stable_partition(addresses.begin(), addresses.end(),
                        [&](const SocketAddress& a) { return a.family() == first_family; });
  if (addresses.empty()) return Status::Error("lookup " + address + ": no address");
  return addresses;
}

std::string AddressText(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  // The numeric flags make this pure formatting, with no name lookup that could block.
  if (getnameinfo(address, length, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  if (address->sa_family == AF_INET6) return std::string("[") + host + "]:" + port;
  return std::string(host) + ":" + port;
}

Result<int> BindSocket(const std::string& address, int socket_type) {
  const std::string what = std::string("listen ") + Network(socket_type) + " " + address + ": ";
  Result<std::vector<SocketAddress>> resolved = ResolveListenAddress(address, socket_type);
  if (!resolved.ok()) return Status::Error(what + resolved.error());
  // Each failed attempt overwrites this, so the final error tells of the last one.
  std::string last_error = "no address";
  for (const SocketAddress& a : *resolved) {
    const int fd = ::socket(a.family(), socket_type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      last_error = std::string("socket: ") + std::strerror(errno);
      continue;
    }
    const int one = 1;
    // Lets a restarted TCP server bind while old connections are in TIME_WAIT. For UDP it could
    // let two sockets share a port and hide the busy-port error.
    if (socket_type == SOCK_STREAM) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (a.family() == AF_INET6) {
      const int zero = 0;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) != 0) {
      // Saved at once, since later calls such as close may change errno before it is tested.
      const int bind_errno = errno;
      last_error = std::string("bind: ") + std::strerror(bind_errno);
      ::close(fd);
      // A busy port is busy for every family: report it instead of trying IPv4.
      if (bind_errno == EADDRINUSE) break;
      continue;
    }
    return fd;
  }
  return Status::Error(what + last_error);
}

int SetReceiveBuffer(int fd, int wanted) {
  // Passing the system's limit needs a privilege. Without it the plain option is used, which the
  // kernel may cap, so the size is read back.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
  }
  int granted = 0;
  socklen_t length = sizeof granted;
  ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length);
  return granted / 2;  // Linux reports twice the usable size
}

// Tells which port the kernel picked after a bind to port 0.
uint16_t LocalPort(int fd) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
}

}  // namespace kestrand
