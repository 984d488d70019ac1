/*
 * Prints an address as text, first turning a v4-mapped IPv6 address into the IPv4 address it
 * holds.
 */
#include "kestrand/http/peer_address.h"

namespace http {

std::string PeerAddressText(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6())
        .to_string();
  }
  return address.to_string();
}

}  // namespace http
