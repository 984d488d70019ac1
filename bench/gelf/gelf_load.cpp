// GELF load generator for kestrand.
//
//   gelf_load send --port 5002 --kind plain|gzip|chunked --rate N --seconds S
//     sends N messages a second (about 300 bytes of JSON each; gzip-compressed,
//     or split into two chunks) for S seconds and prints how many it sent.
//   gelf_load ceiling --rows N --db PATH
//     inserts N such rows into a fresh `logs` table in one transaction and
//     prints the rate: the most SQLite can take here.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_flags.h"
#include "kestrand/applog/log_store.h"
#include "kestrand/applog/log_table.h"
#include "kestrand/db/database.h"
#include "testing/gelf_datagrams.h"
#include "testing/udp_sender.h"

namespace {

constexpr size_t kPoolSize = 4096;  // distinct datagrams, sent round robin
// The length that Message pads its JSON to.
constexpr size_t kMessageBytes = 300;
constexpr long kTickNanos = 1000000;  // one batch per millisecond

std::string Message(size_t n) {
  char head[512];
  std::snprintf(head, sizeof head,
                R"({"version":"1.1","host":"bench-host","timestamp":1700000000.%03zu,"level":6,)"
                R"("_file":"bench.py","_func":"run","_line":%zu,"_logger_name":"bench",)"
                R"("_module":"load","_app":"gelf-bench","_clientID":"bench-client-%04zu",)"
                R"("short_message":"message %zu )",
                n % 1000, n % 5000, n % 100, n);
  // The padding stops two bytes short of kMessageBytes to leave room for the closing quote and
  // brace, which brings the message to exactly 300 bytes. Its letters need no JSON escaping.
  std::string json = head;
  while (json.size() + 2 < kMessageBytes) json += static_cast<char>('a' + json.size() % 26);
  return json + "\"}";
}

// Each entry: the datagrams of one message.
std::vector<std::vector<std::string>> Pool(const std::string& kind) {
  // All encoding is done here, before Send starts its clock, so compression does not slow the
  // paced loop.
  std::vector<std::vector<std::string>> pool;
  for (size_t i = 0; i < kPoolSize; ++i) {
    const std::string json = Message(i);
    if (kind == "gzip") {
      pool.push_back({testlib::Gzip(json)});
    } else if (kind == "chunked") {
      // For a message of 300 bytes both chunks carry 150. With an odd length the second would take
      // the extra byte.
      const size_t half = json.size() / 2;
      pool.push_back({testlib::Chunk(i, 0, 2, std::string_view(json).substr(0, half)),
                      testlib::Chunk(i, 1, 2, std::string_view(json).substr(half))});
    } else {
      // A kind other than the two above is sent as plain JSON.
      pool.push_back({json});
    }
  }
  return pool;
}

int Send(bench::Flags flags) {
  const int port = std::atoi(flags["--port"].c_str());
  const long rate = std::atol(flags["--rate"].c_str());
  const double seconds = std::atof(flags["--seconds"].c_str());
  const std::string kind = flags["--kind"];
  const auto pool = Pool(kind);
  // Chunk ids must differ between messages in flight: vary them per round.
  testlib::UdpSender sender(static_cast<uint16_t>(port));
  const long total = static_cast<long>(rate * seconds);
  // Deadlines are absolute and advance by a fixed millisecond, so a late batch is made up for
  // instead of shifting all later ones.
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  const auto start = std::chrono::steady_clock::now();
  long sent = 0;
  long tick = 0;
  std::vector<std::string> round_chunks;
  while (sent < total) {
    ++tick;
    // Counts messages, not datagrams, from the start of the run: at 2500 a second the first three
    // ticks reach 2, 5 and 7. Chunked sending puts out twice as many datagrams.
    const long due = std::min(total, rate * tick / 1000);
    round_chunks.clear();
    for (long n = sent; n < due; ++n) {
      const auto& datagrams = pool[static_cast<size_t>(n) % kPoolSize];
      for (const std::string& d : datagrams) {
        if (kind == "chunked") {
          // The pool is constant and shared by all rounds, so the id is changed in a copy.
          std::string c = d;
          const uint64_t id = static_cast<uint64_t>(n);
          // A GELF chunk starts with two magic bytes followed by an eight-byte message id. Both
          // chunks of a message get the same `n`, so they can be joined, while message 4096 does
          // not repeat the id of message 0 although it reuses the same pool entry. Byte order is
          // irrelevant because ids are just compared for equality.
          std::memcpy(c.data() + 2, &id, sizeof id);
          round_chunks.push_back(std::move(c));
        } else {
          round_chunks.push_back(d);
        }
      }
    }
    if (!sender.SendBatch(round_chunks)) {
      std::perror("sendmmsg");
      return 1;
    }
    sent = due;
    next.tv_nsec += kTickNanos;
    if (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("sent %ld messages (%s) in %.2f s: %.0f/s\n", sent, kind.c_str(), elapsed,
              sent / elapsed);
  return 0;
}

int Ceiling(bench::Flags flags) {
  const long rows = std::atol(flags["--rows"].c_str());
  auto database = std::move(db::Database::Open(flags["--db"])).value();
  // The `logs` table must exist before the insert below can be prepared.
  if (!kestrand::CreateLogSchema(*database).ok()) return 1;
  auto connection = std::move(database->Acquire()).value();
  auto insert = std::move(connection.Prepare(kestrand::InsertLogRowSql())).value();
  // Decoding happens ahead of the clock, so the loop measures binding and inserting alone.
  std::vector<kestrand::StoredLogRow> pool;
  for (size_t i = 0; i < kPoolSize; ++i) {
    kestrand::LogMessage message = kestrand::DecodeLogMessage(Message(i));
    // Taken in a statement of its own because the next line moves `message` away, and the order in
    // which call arguments are evaluated is not fixed.
    std::string log_time = message.timestamp.LogTime();
    pool.push_back(kestrand::StoredRowOf(std::move(message), std::move(log_time)));
  }
  const auto start = std::chrono::steady_clock::now();
  if (!connection.Exec("BEGIN").ok()) return 1;
  for (long n = 0; n < rows; ++n) {
    // A statement that has run must be reset before SQLite accepts new values for it.
    insert.Reset();
    (void)kestrand::BindLogRow(insert, pool[static_cast<size_t>(n) % kPoolSize]);
    if (!insert.Run().ok()) return 1;
  }
  // Part of the measured time, since the rows are not durable before the commit.
  if (!connection.Exec("COMMIT").ok()) return 1;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("one transaction: %ld rows in %.2f s: %.0f rows/s\n", rows, elapsed, rows / elapsed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The argument count is tested first, so argv[1] is not read when no command was given.
  if (argc >= 2 && std::strcmp(argv[1], "send") == 0) return Send(bench::ReadFlags(argc, argv));
  if (argc >= 2 && std::strcmp(argv[1], "ceiling") == 0) return Ceiling(bench::ReadFlags(argc, argv));
  std::fprintf(stderr,
               "usage: gelf_load send --port P --kind plain|gzip|chunked --rate N --seconds S\n"
               "       gelf_load ceiling --rows N --db PATH\n");
  return 2;
}
