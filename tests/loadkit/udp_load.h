// A paced stream of UDP datagrams on loopback for load and fault tests, on a
// thread of its own (one datagram at a time: testlib::UdpSender).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace loadkit {

// Sends the datagrams of `make(i)` for i = 0, 1, 2, ... to 127.0.0.1:`port`
// at `rate` calls a second (a message may take several datagrams), in bursts
// once a millisecond, until Stop (or destruction), or until `limit` calls
// when that is not zero.
//
// Threads: the sending thread calls `make`; sent() from any thread.
class PacedSender {
 public:
  using Maker = std::function<std::vector<std::string>(uint64_t i)>;

  PacedSender(uint16_t port, double rate, Maker make, uint64_t limit = 0);
  ~PacedSender();
  PacedSender(const PacedSender&) = delete;
  PacedSender& operator=(const PacedSender&) = delete;

  void Stop();
  // Waits until the limit is reached (or Stop).
  void Join();
  // Calls of `make` whose datagrams all went out.
  uint64_t sent() const { return sent_.load(); }
  // Calls with a datagram the kernel refused.
  uint64_t refused() const { return refused_.load(); }

 private:
  void Run(uint16_t port, double rate, uint64_t limit);

  Maker make_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> sent_{0};
  std::atomic<uint64_t> refused_{0};
  std::thread thread_;
};

}  // namespace loadkit
