#include "kestrand/net/udp_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace kestrand {
namespace {

using namespace std::chrono_literals;

void SendTo(uint16_t port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(
      ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
      static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST(UdpListener, WaitsForADatagramAndStopsWaitingForGoodOnceWoken) {
  UdpListener listener;
  ASSERT_TRUE(listener.Open("127.0.0.1:0", 1 << 20).ok());
  ASSERT_NE(listener.port(), 0);
  EXPECT_GT(listener.receive_buffer(), 0);
  EXPECT_FALSE(listener.WaitReadable(10ms)) << "nothing was sent";

  SendTo(listener.port(), "x");
  EXPECT_TRUE(listener.WaitReadable(10s));

  // A reader asleep without end is woken, and so is every later wait, even
  // with the datagram still unread.
  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    listener.Wake();
  });
  ::recv(listener.fd(), nullptr, 0, 0);
  EXPECT_FALSE(listener.WaitReadable(-1ms));
  waker.join();
  SendTo(listener.port(), "y");
  EXPECT_FALSE(listener.WaitReadable(-1ms));
}

}  // namespace
}  // namespace kestrand
