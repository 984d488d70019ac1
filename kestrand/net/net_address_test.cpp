/*
 * Runs tables of addresses through the resolver, checking which family comes first and the exact
 * error text for malformed input.
 */
#include "kestrand/net/net_address.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

namespace kestrand {
namespace {

TEST(ResolveListenAddress, PutsTheFamilyToBindFirst) {
  const struct {
    const char* address;
    int first_family;
  } cases[] = {
      {":5002", AF_INET6},  // dual-stack wildcard
      {"127.0.0.1:0", AF_INET},
      {"[::1]:0", AF_INET6},
      {"localhost:0", AF_INET},
  };
  for (const auto& c : cases) {
    Result<std::vector<SocketAddress>> resolved = ResolveListenAddress(c.address, SOCK_DGRAM);
    ASSERT_TRUE(resolved.ok()) << c.address << ": " << resolved.error();
    // Only the first entry is checked, as it is the one BindSocket tries first.
    EXPECT_EQ(resolved->front().family(), c.first_family) << c.address;
  }
}

// These errors all come from splitting the text, before any lookup. In "address host:: missing
// port" the first colon belongs to the input and the second to the message.
TEST(ResolveListenAddress, SaysWhatIsWrongWithAnAddress) {
  const struct {
    const char* address;
    const char* error;
  } cases[] = {
      {"5002", "address 5002: missing port in address"},
      {"host:", "address host:: missing port in address"},
      {"::1:5002", "address ::1:5002: too many colons in address"},
      {"[::1:5002", "address [::1:5002: missing ']' in address"},
  };
  for (const auto& c : cases) {
    Result<std::vector<SocketAddress>> resolved = ResolveListenAddress(c.address, SOCK_DGRAM);
    ASSERT_FALSE(resolved.ok()) << c.address;
    EXPECT_EQ(resolved.error(), c.error);
  }
}

}  // namespace
}  // namespace kestrand
