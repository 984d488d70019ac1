// The fixed ports of kestrand: the one place that names them, for start-up
// and for the tests, benchmarks and fuzz targets that talk to the real
// binary. Components take their addresses and ports as arguments; only
// start-up hands them these. Header only, so that a test includes it
// without linking anything of the server.
#pragma once

#include <cstdint>
#include <string>

namespace kestrand {

inline constexpr uint16_t kGelfPort = 5002;   // UDP: GELF application logs (-addr's default)
inline constexpr uint16_t kFieldPort = 5003;  // UDP: field communication datagrams
inline constexpr uint16_t kHttpPort = 8089;   // TCP: the web interface

// The listen address of `port` on every interface (IPv6 and IPv4): ":5002"
// for kGelfPort.
inline std::string EveryInterface(uint16_t port) { return ":" + std::to_string(port); }

}  // namespace kestrand
