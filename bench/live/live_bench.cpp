// Event-stream clients and field controllers for kestrand's live events.
//
// --http and --port default to kestrand's HTTP and field ports.
//
//   live_bench run --http PORT --port PORT --clients 100 --stalled 0
//                  --fields 40 --per-field 20 --seconds 20 --pid PID [--set-base 1]
//                  [--link-every 0]
//     opens `clients` event streams that read everything and `stalled`
//     ones that never read, then sends `per-field` status reports a second
//     from each of `fields` fields (field sets `set-base` and the next, 20
//     fields each) for `seconds`. Each report carries the
//     time it was sent (wall-clock milliseconds, cut to 32 bits) as its
//     FieldMatchTimer, so every event a client reads gives the time from
//     datagram to client. Prints the latency percentiles over every event
//     of every reading client, the events each got, the streams the server
//     ended, and kestrand's CPU time and resident memory (from /proc/PID)
//     over the run. Battery and radio readings stay clear of the problem
//     thresholds, so the reports are routine.
//     With --link-every N, each field's first station loses or regains its
//     link every N reports (the fields take their turns evenly), and each
//     reading client times every link change: from the datagram that
//     flipped the link to the first status event that shows the new link
//     (whatever later report that event carries), and every loss of it to
//     the "incident" event that starts it. Prints those percentiles too.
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
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

// The link flips the sender made: per field, each flip's send time and
// the link it turned to, in time order. The sender appends; the reading
// loop looks up.
class FlipLog {
 public:
  explicit FlipLog(size_t fields) : flips_(fields) {}
  void Add(size_t field, uint32_t sent_ms, bool linked) {
    std::lock_guard lock(mutex_);
    flips_[field].push_back({sent_ms, linked});
  }
  // The send time of the latest flip of `field` to `linked` sent at or
  // before `by_ms`; nothing when there is none.
  std::optional<uint32_t> Find(size_t field, bool linked, uint32_t by_ms) const {
    std::lock_guard lock(mutex_);
    const auto& flips = flips_[field];
    for (auto it = flips.rbegin(); it != flips.rend(); ++it) {
      if (static_cast<int32_t>(by_ms - it->sent_ms) < 0) continue;
      if (it->linked != linked) return std::nullopt;  // the latest one turned the other way
      return it->sent_ms;
    }
    return std::nullopt;
  }

 private:
  struct Flip {
    uint32_t sent_ms;
    bool linked;
  };
  mutable std::mutex mutex_;
  std::vector<std::vector<Flip>> flips_;
};

struct Reader {
  int fd = -1;
  std::string pending;
  long events = 0;
  bool ended = false;
  // The first station's link in the last event of each timed field: -1
  // before one, else 0 or 1.
  std::vector<int8_t> linked;
};

// The number after `key` in `event`, or -1.
long NumberAfter(std::string_view event, std::string_view key) {
  const size_t at = event.find(key);
  if (at == std::string_view::npos) return -1;
  return std::strtol(event.data() + at + key.size(), nullptr, 10);
}

struct Timings {
  std::vector<uint32_t> latencies;  // every timed event
  std::vector<uint32_t> link_changes;
  std::vector<uint32_t> incident_starts;  // a flip to no link to its incident's start event
};

// Takes the complete events out of `reader.pending`; the latency of each
// one this run sent (its fields, sent since `run_start`) goes to
// `timings.latencies`, and that of each link flip seen to
// `timings.link_changes`; `now` is when they were read. One reading thread
// keeps up with 100 clients only when it scans each event about once: the
// members it needs lie near the event's two ends, and the buffer is cut
// once per read.
void TakeEvents(Reader& reader, uint32_t now, uint32_t run_start, long set_base,
                const FlipLog& flips, Timings& timings) {
  static constexpr std::string_view kTimer = "\"FieldMatchTimer\":";
  static constexpr std::string_view kFirstStation = "\"TeamStatus\":[{\"Status\":[";
  size_t start = 0;
  size_t end;
  while ((end = reader.pending.find("\n\n", start)) != std::string::npos) {
    const std::string_view event(reader.pending.data() + start, end - start);
    start = end + 2;
    if (event.starts_with("event: incident") &&
        event.find("\"lastedMs\":null") != std::string_view::npos &&
        event.find("\"kind\":\"linkLost\"") != std::string_view::npos) {
      const long set = NumberAfter(event, "\"fieldSet\":");
      const long id = NumberAfter(event, "\"field\":");
      if ((set == set_base || set == set_base + 1) && id >= 1 && id <= 20) {
        const size_t field = static_cast<size_t>((set - set_base) * 20 + (id - 1));
        if (const std::optional<uint32_t> flipped = flips.Find(field, false, now)) {
          if (now - *flipped < now - run_start) timings.incident_starts.push_back(now - *flipped);
        }
      }
      continue;
    }
    const size_t at = event.rfind(kTimer);
    if (event.starts_with("event: status") && at != std::string_view::npos) {
      ++reader.events;
      const uint32_t sent =
          static_cast<uint32_t>(std::strtoul(event.data() + at + kTimer.size(), nullptr, 10));
      const long set = NumberAfter(event, "\"fieldSet\":");
      const long id = NumberAfter(event, "\"field\":");
      if ((set == set_base || set == set_base + 1) && id >= 1 && id <= 20) {
        if (now - sent < now - run_start) timings.latencies.push_back(now - sent);
        const size_t field = static_cast<size_t>((set - set_base) * 20 + (id - 1));
        const size_t station = event.find(kFirstStation);
        if (field < reader.linked.size() && station != std::string_view::npos) {
          const bool linked =
              event.substr(station + kFirstStation.size()).starts_with("\"Connected\"");
          const int8_t before = reader.linked[field];
          reader.linked[field] = linked ? 1 : 0;
          if (before >= 0 && before != reader.linked[field]) {
            if (const std::optional<uint32_t> flipped = flips.Find(field, linked, sent)) {
              timings.link_changes.push_back(now - *flipped);
            }
          }
        }
      }
    }
  }
  reader.pending.erase(0, start);
}

void PrintPercentiles(const char* what, std::vector<uint32_t>& values) {
  std::sort(values.begin(), values.end());
  const auto percentile = [&](double p) {
    return values.empty() ? 0u : values[static_cast<size_t>(p * (values.size() - 1))];
  };
  std::printf("%s, ms: p50 %u p90 %u p99 %u max %u (%zu timed)\n", what, percentile(0.5),
              percentile(0.9), percentile(0.99), percentile(1.0), values.size());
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
  const long set_base = bench::Flag(flags, "--set-base", 1);      // fields: sets base and base + 1
  const long link_every = bench::Flag(flags, "--link-every", 0);  // reports; 0: never

  std::vector<Reader> readers(static_cast<size_t>(clients));
  FlipLog flips(static_cast<size_t>(fields));
  long connected = 0;
  for (Reader& reader : readers) {
    reader.linked.assign(static_cast<size_t>(fields), -1);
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
    // The first station: a team whose link the run may flip.
    constexpr uint16_t kConnected = 0x0001;
    const auto first_status = static_cast<uint16_t>(status.TeamStatus[0].Status);
    std::vector<int8_t> linked(static_cast<size_t>(fields), -1);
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
        // 20 % to 99 %: never under the low-battery threshold.
        status.TeamStatus[0].BatteryLevel = static_cast<uint8_t>(20 + round % 80);
        // Field f takes its turn f / fields of the way through each period.
        const bool link =
            link_every <= 0 || ((round + f * link_every / fields) / link_every) % 2 == 0;
        status.TeamStatus[0].Status = k4field::TeamStatusFlags(
            static_cast<uint16_t>(link ? first_status | kConnected : first_status & ~kConnected));
        status.FieldMatchTimer = NowMs();
        int8_t& was = linked[static_cast<size_t>(f)];
        if (was >= 0 && was != (link ? 1 : 0)) {
          flips.Add(static_cast<size_t>(f), status.FieldMatchTimer, link);
        }
        was = link ? 1 : 0;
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

  Timings timings;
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
      TakeEvents(readers[i], NowMs(), run_start, set_base, flips, timings);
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

  long fewest = -1, most = 0, ended = 0;
  for (const Reader& reader : readers) {
    fewest = fewest < 0 ? reader.events : std::min(fewest, reader.events);
    most = std::max(most, reader.events);
    ended += reader.ended ? 1 : 0;
    close(reader.fd);
  }
  std::printf(
      "%ld clients (%ld stalled), %ld fields x %ld reports/s for %ld s (%ld sent): %zu "
      "events timed; per client %ld to %ld events\n",
      clients, stalled, fields, per_field, seconds, reports_sent.load(), timings.latencies.size(),
      fewest, most);
  PrintPercentiles("datagram to client", timings.latencies);
  if (link_every > 0) {
    PrintPercentiles("link change to client", timings.link_changes);
    PrintPercentiles("link loss to its incident event", timings.incident_starts);
  }
  std::printf("streams the server ended: %ld of %ld reading, %ld of %ld stalled\n", ended, clients,
              stalled_ended, stalled);
  if (pid > 0) {
    std::printf(
        "kestrand: %.1f%% of a core over the run; resident %ld MiB before, peak %ld MiB\n",
        100 * (use_after.cpu_seconds - use_before.cpu_seconds) / static_cast<double>(seconds + 1),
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
               "--per-field R --seconds S --pid PID [--set-base B] [--link-every N]\n");
  return 2;
}
