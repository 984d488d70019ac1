#include "kestrand/net/udp_listener.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "testing/udp_sender.h"

namespace kestrand {
namespace {

using namespace std::chrono_literals;

void SendTo(uint16_t port, const std::string& bytes) {
  ASSERT_TRUE(testlib::UdpSender(port).Send(bytes));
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
