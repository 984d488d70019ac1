// What waits in the receive queue of a UDP socket on this machine, read from
// /proc/net/udp and /proc/net/udp6 of this network namespace: the bytes the
// kernel charges the socket for its unread datagrams (each datagram's payload
// and bookkeeping), compared against its receive buffer when a datagram
// arrives. Test thread only.
#pragma once

#include <cstdint>
#include <optional>

namespace testlib {

// The bytes queued on the UDP socket bound to local `port`; nothing when no
// such socket exists.
std::optional<int64_t> UdpQueuedBytes(uint16_t port);

}  // namespace testlib
