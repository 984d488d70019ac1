/*
 * Looks a UDP port up in the kernel's IPv4 socket table, then in the IPv6 one, and returns the
 * receive queue of the first matching line. Each call reads the tables afresh.
 */
#include "testing/udp_queue.h"

#include <fstream>
#include <sstream>
#include <string>

namespace testlib {
namespace {

// One table's queue for `port`. A line reads
// "sl local_address:port rem_address:port st tx_queue:rx_queue ...", all in
// hexadecimal.
std::optional<int64_t> QueuedIn(const char* table, uint16_t port) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
    const size_t colon = local.rfind(':');
    // The port is hex text after the last colon: "0100007F:3039" is port 12345.
    if (colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port) {
      continue;
    }
    const size_t split = queues.find(':');
    if (split == std::string::npos) continue;
    // The part after the colon is the receive side: "00000000:00000300" gives 768.
    return static_cast<int64_t>(std::stoull(queues.substr(split + 1), nullptr, 16));
  }
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> UdpQueuedBytes(uint16_t port) {
  // An empty queue is an optional holding 0, which still counts as found and ends the lookup.
  if (std::optional<int64_t> queued = QueuedIn("/proc/net/udp", port)) return queued;
  return QueuedIn("/proc/net/udp6", port);
}

}  // namespace testlib
