// The client address a request came from, as the text handlers compare:
// numeric, without a port, and an IPv4 client reached through the
// dual-stack listener ("::ffff:127.0.0.1") in its IPv4 form ("127.0.0.1"),
// so one machine has one address whichever listener it met.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <string>

namespace http {

// "127.0.0.1", "::1", "2001:db8::1"; a v4-mapped IPv6 address as its IPv4
// address.
std::string PeerAddressText(const boost::asio::ip::address& address);

}  // namespace http
