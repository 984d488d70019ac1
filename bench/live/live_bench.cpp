// Event-stream clients and field controllers for kestrand's live events.
//
// --http and --port default to kestrand's HTTP and field ports.
//
//   live_bench run --http PORT --port PORT --clients 100 --stalled 0
//                  --fields 40 --per-field 20 --seconds 20 --pid PID [--set-base 1]
//     opens `clients` event streams that read everything and `stalled`
//     ones that never read, then sends `per-field` status reports a second
//     from each of `fields` fields (field sets `set-base` and the next, 20
//     fields each) for `seconds`. Each report carries the
//     time it was sent (wall-clock milliseconds, cut to 32 bits) as its
//     FieldMatchTimer, so every event a client reads gives the time from
//     datagram to client. Prints the latency percentiles over every event
//     of every reading client, the events each got, the streams the server
//     ended, and kestrand's CPU time and resident memory (from /proc/PID)
//     over the run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_flags.h"
#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/live/event_hub.h"
#include "kestrand/ports.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds of the wall clock, cut to 32 bits: the same in every process
// of the machine, so states left by an earlier run are told apart.
uint32_t NowMs() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// The server holds at most kMaxEventStreamsPerAddress streams from one
// address: client `index` comes from 127.0.0.(1 + index / that), as if the
// clients were spread over machines (all of 127/8 is local).
in_addr_t SourceAddress(long index) {
  return htonl(INADDR_LOOPBACK +
               static_cast<in_addr_t>(index / static_cast<long>(live::kMaxEventStreamsPerAddress)));
}

int Connect(int port, int receive_buffer, long index) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (receive_buffer > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = SourceAddress(index);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    close(fd);
    return -1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  // HTTP/1.0: the body is the stream itself, up to the close, no chunks.
  const std::string request = "GET /api/events HTTP/1.0\r\nHost: localhost\r\n\r\n";
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

// kestrand's CPU seconds and resident MiB.
struct ProcessUse {
  double cpu_seconds = 0;
  long resident_mib = 0;
};

ProcessUse Use(long pid) {
  ProcessUse use;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t after_name = text.rfind(')');
  if (after_name != std::string::npos) {
    std::vector<std::string> fields;
    size_t pos = after_name + 2;
    while (pos < text.size()) {
      const size_t end = text.find(' ', pos);
      fields.push_back(text.substr(pos, end - pos));
      if (end == std::string::npos) break;
      pos = end + 1;
    }
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    if (fields.size() > 13) {
      use.cpu_seconds = static_cast<double>(std::stol(fields[11]) + std::stol(fields[12])) /
                        static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) use.resident_mib = std::atol(line.c_str() + 6) / 1024;
  }
  return use;
}

struct Reader {
  int fd = -1;
  std::string pending;
  long events = 0;
  bool ended = false;
};

// Takes the complete events out of `reader.pending`; the latency of each
// one this run sent (its fields, sent since `run_start`) goes to
// `latencies`.
void TakeEvents(Reader& reader, uint32_t run_start, long set_base,
                std::vector<uint32_t>& latencies) {
  static constexpr std::string_view kTimer = "\"FieldMatchTimer\":";
  static constexpr std::string_view kFieldSet = "\"fieldSet\":";
  size_t end;
  while ((end = reader.pending.find("\n\n")) != std::string::npos) {
    const std::string_view event(reader.pending.data(), end);
    const size_t at = event.find(kTimer);
    if (event.find("event: status") != std::string_view::npos && at != std::string_view::npos) {
      ++reader.events;
      const uint32_t sent = static_cast<uint32_t>(std::strtoul(event.data() + at + kTimer.size(),
                                                               nullptr, 10));
      const size_t set_at = event.find(kFieldSet);
      const long set = set_at == std::string_view::npos
                           ? -1
                           : std::strtol(event.data() + set_at + kFieldSet.size(), nullptr, 10);
      const uint32_t now = NowMs();
      if ((set == set_base || set == set_base + 1) && now - sent < now - run_start) {
        latencies.push_back(now - sent);
      }
    }
    reader.pending.erase(0, end + 2);
  }
}

int Run(bench::Flags flags) {
  const int http_port = static_cast<int>(bench::Flag(flags, "--http", kestrand::kHttpPort));
  const int field_port = static_cast<int>(bench::Flag(flags, "--port", kestrand::kFieldPort));
  const long clients = bench::Flag(flags, "--clients", 100);
  const long stalled = bench::Flag(flags, "--stalled", 0);
  const long fields = bench::Flag(flags, "--fields", 40);
  const long per_field = bench::Flag(flags, "--per-field", 20);
  const long seconds = bench::Flag(flags, "--seconds", 20);
  const long pid = bench::Flag(flags, "--pid", 0);
  const long set_base = bench::Flag(flags, "--set-base", 1);  // fields: sets base and base + 1

  std::vector<Reader> readers(static_cast<size_t>(clients));
  long connected = 0;
  for (Reader& reader : readers) {
    reader.fd = Connect(http_port, 0, connected++);
    if (reader.fd < 0) {
      std::fprintf(stderr, "cannot connect to port %d\n", http_port);
      return 1;
    }
  }
  std::vector<int> stalled_fds;
  for (long i = 0; i < stalled; ++i) stalled_fds.push_back(Connect(http_port, 4096, connected++));

  std::atomic<bool> sending{true};
  std::atomic<long> reports_sent{0};
  const uint32_t run_start = NowMs();  // events of earlier reports are the snapshot
  const ProcessUse use_before = pid > 0 ? Use(pid) : ProcessUse{};
  long resident_peak = use_before.resident_mib;
  std::thread sender([&] {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(field_port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    k4field::SystemStatus status = k4fieldlog::testkit::SampleStatus(7);
    const long period_ns = 1000000000L / per_field;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    long round = 0;
    while (Clock::now() < end) {
      for (long f = 0; f < fields; ++f) {
        k4fieldlog::testkit::DatagramParts parts;
        parts.field_set_id = static_cast<uint8_t>(set_base + f / 20);
        parts.field_id = static_cast<uint8_t>(1 + f % 20);
        parts.match_num = static_cast<uint16_t>(100 + f);
        status.TeamStatus[0].BatteryLevel = static_cast<uint8_t>(round % 100);
        status.FieldMatchTimer = NowMs();
        const std::vector<uint8_t> datagram =
            k4fieldlog::testkit::MakeDatagram(parts, k4fieldlog::testkit::EncodeReport(status));
        if (sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof to) > 0) {
          ++reports_sent;
        }
      }
      ++round;
      next.tv_nsec += period_ns;
      while (next.tv_nsec >= 1000000000L) {
        next.tv_nsec -= 1000000000L;
        ++next.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    close(fd);
    sending = false;
  });

  std::vector<uint32_t> latencies;
  std::vector<pollfd> polls(readers.size());
  std::vector<char> buffer(1 << 16);
  auto last_sample = Clock::now();
  // Reads on for a second after the last report, for the events it caused.
  auto stop_at = Clock::time_point::max();
  while (Clock::now() < stop_at) {
    if (!sending && stop_at == Clock::time_point::max()) {
      stop_at = Clock::now() + std::chrono::seconds(1);
    }
    for (size_t i = 0; i < readers.size(); ++i) {
      polls[i] = pollfd{readers[i].ended ? -1 : readers[i].fd, POLLIN, 0};
    }
    poll(polls.data(), polls.size(), 100);
    for (size_t i = 0; i < readers.size(); ++i) {
      if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(readers[i].fd, buffer.data(), buffer.size());
      if (n <= 0) {
        readers[i].ended = true;
        continue;
      }
      readers[i].pending.append(buffer.data(), static_cast<size_t>(n));
      TakeEvents(readers[i], run_start, set_base, latencies);
    }
    if (pid > 0 && Clock::now() - last_sample > std::chrono::seconds(1)) {
      resident_peak = std::max(resident_peak, Use(pid).resident_mib);
      last_sample = Clock::now();
    }
  }
  sender.join();
  const ProcessUse use_after = pid > 0 ? Use(pid) : ProcessUse{};

  // Did the server end the streams of the clients that never read?
  long stalled_ended = 0;
  for (int fd : stalled_fds) {
    std::vector<char> drain(1 << 20);
    ssize_t n = -1;
    do {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      n = read(fd, drain.data(), drain.size());
    } while (n > 0);
    stalled_ended += n == 0 ? 1 : 0;
    close(fd);
  }

  std::sort(latencies.begin(), latencies.end());
  const auto percentile = [&](double p) {
    return latencies.empty() ? 0u : latencies[static_cast<size_t>(p * (latencies.size() - 1))];
  };
  long fewest = -1, most = 0, ended = 0;
  for (const Reader& reader : readers) {
    fewest = fewest < 0 ? reader.events : std::min(fewest, reader.events);
    most = std::max(most, reader.events);
    ended += reader.ended ? 1 : 0;
    close(reader.fd);
  }
  std::printf("%ld clients (%ld stalled), %ld fields x %ld reports/s for %ld s (%ld sent): %zu "
              "events timed; per client %ld to %ld events\n",
              clients, stalled, fields, per_field, seconds, reports_sent.load(), latencies.size(),
              fewest, most);
  std::printf("datagram to client, ms: p50 %u p90 %u p99 %u max %u\n", percentile(0.5),
              percentile(0.9), percentile(0.99), percentile(1.0));
  std::printf("streams the server ended: %ld of %ld reading, %ld of %ld stalled\n", ended, clients,
              stalled_ended, stalled);
  if (pid > 0) {
    std::printf("kestrand: %.1f%% of a core over the run; resident %ld MiB before, peak %ld MiB\n",
                100 * (use_after.cpu_seconds - use_before.cpu_seconds) /
                    static_cast<double>(seconds + 1),
                use_before.resident_mib, resident_peak);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc >= 2 ? argv[1] : "";
  if (command == "run") return Run(bench::ReadFlags(argc, argv));
  std::fprintf(stderr,
               "usage: live_bench run --http P --port P --clients N --stalled N --fields F "
               "--per-field R --seconds S --pid PID [--set-base B]\n");
  return 2;
}
