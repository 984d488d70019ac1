// The peer address text: one form per machine, whichever listener it met.
#include "kestrand/http/peer_address.h"

#include <gtest/gtest.h>

namespace http {
namespace {

TEST(PeerAddressTest, MappedAddressesTakeTheirIPv4Form) {
  const struct {
    const char* address;
    const char* text;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"::ffff:127.0.0.1", "127.0.0.1"},
      {"::ffff:10.1.2.3", "10.1.2.3"},
      {"::1", "::1"},
      {"2001:db8::ffff:10.1.2.3", "2001:db8::ffff:a01:203"},  // not mapped: stays IPv6
      {"::127.0.0.1", "::127.0.0.1"},                         // v4-compatible is not mapped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PeerAddressText(boost::asio::ip::make_address(c.address)), c.text) << c.address;
  }
}

}  // namespace
}  // namespace http
