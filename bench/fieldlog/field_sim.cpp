// Field-controller simulator and measuring tools for kestrand's field log.
//
// --port and --http default to kestrand's field and HTTP ports.
//
//   field_sim send --port PORT --fields 40 --rate 50000 --seconds 30
//     sends status reports round robin from `fields` fields (field sets 1,
//     2, ... of 20 fields each) at `rate` datagrams a second; report k of a
//     field names team 0 "S<k>".
//   field_sim check --http PORT --fields 40 --sent N
//     after `send` sent N datagrams: does every field's page show its last
//     report?
//   field_sim prefill --db PATH --rows 1000000 --matches 100 --fields 40
//     a k4comm table of that many rows in one transaction (the SQLite
//     ceiling), match 1-1-m holding the m-th block of rows.
//   field_sim udp-ceiling --seconds 5
//     the receive rate of a bare UDP socket on loopback (recvmmsg, 2048-byte
//     buffers) while another thread sends as fast as it can.
//   field_sim export --http PORT --match 50 --seconds 30
//     exports of match 1-1-50 back to back; times and rows of each.
//   field_sim flood --port PORT --rate 50000 --count 1000000
//     `count` status reports, each with a match identity of its own (round
//     7, instance and number from the datagram's index), at `rate` a second.
//   field_sim pages --http PORT --target /api/matches --seconds 30 --follow 3
//     GETs `target` back to back (or --count times), following each page's
//     next cursor up to `follow` pages; the answer times' percentiles.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_flags.h"
#include "kestrand/db/database.h"
#include "kestrand/k4fieldlog/field_log_database.h"
#include "kestrand/k4fieldlog/k4comm.h"
#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/net/net_address.h"
#include "kestrand/ports.h"

namespace {

using Clock = std::chrono::steady_clock;
using k4fieldlog::testkit::DatagramParts;

// Fields are numbered from 0 across all sets, and this splits the number into a set and an id.
constexpr int kFieldsPerSet = 20;
constexpr long kTickNanos = 1000000;  // one batch of datagrams per millisecond
// Team 0's name and the FieldMatchTimer in a datagram.
constexpr size_t kNameOffset =
    k4fieldlog::kLogHeaderSize + k4fieldlog::testkit::ReportTeamNameOffset(0);
// Room for "S" and nine digits. Sequence cuts a longer name to this length, so it cannot run into
// the bytes that follow.
constexpr size_t kNameBytes = 10;
constexpr size_t kTimerOffset =
    k4fieldlog::kLogHeaderSize + k4fieldlog::testkit::kReportMatchTimerOffset;
// 16 MiB, asked for so that bursts can queue in the kernel while the reading thread of UdpCeiling
// is busy.
constexpr int kReceiveBuffer = 16 * 1024 * 1024;
// The most datagrams one recvmmsg call can take in UdpCeiling.
constexpr size_t kBatch = 32;

// Sets and ids both start at 1: field 0 is set 1, id 1; field 19 is set 1, id 20; field 45 is set
// 3, id 6. Send, Check and Prefill all go through these two functions, so a field number means the
// same controller in each command.
uint8_t FieldSet(long field) { return static_cast<uint8_t>(1 + field / kFieldsPerSet); }
uint8_t FieldId(long field) { return static_cast<uint8_t>(1 + field % kFieldsPerSet); }

// A status report of field `field` in match 1-1-`match_num`.
std::vector<uint8_t> Report(long field, uint16_t match_num) {
  // What is not set here keeps its default. The battery level differs by team (50, 51, ...), so
  // the teams can be told apart in what is stored or shown.
  k4field::SystemStatus status;
  for (size_t t = 0; t < k4field::kTeamCount; ++t) {
    status.TeamStatus[t].BatteryLevel = static_cast<uint8_t>(50 + t);
    status.TeamStatus[t].Status = k4field::TeamStatusFlags(0x0007);
    status.TeamStatus[t].RadioRSSI = -60;
  }
  DatagramParts parts;
  parts.field_set_id = FieldSet(field);
  parts.field_id = FieldId(field);
  parts.match_num = match_num;
  // The encoded report follows the log header, which is why the offsets used by Sequence and the
  // spans cut in Prefill and Flood start from kLogHeaderSize.
  return k4fieldlog::testkit::MakeDatagram(parts, k4fieldlog::testkit::EncodeReport(status));
}

// Marks a report as its field's report number `seq`: team 0 named "S<seq>",
// the match timer at seq * 50 ms.
void Sequence(std::vector<uint8_t>& datagram, long seq) {
  // Appended, not "S" + text: GCC 12 at -O3 reports a false -Wrestrict there.
  const std::string name = std::string(1, 'S').append(std::to_string(seq));
  // The whole name is cleared first, so nothing of the template's own name is left behind a short
  // one such as "S7".
  std::memset(datagram.data() + kNameOffset, 0, kNameBytes);
  // A name of ten or more characters fills the space completely and leaves no zero byte after it.
  std::memcpy(datagram.data() + kNameOffset, name.data(), std::min(name.size(), kNameBytes));
  // Report 300 gets 15000, which is 0x3A98, and the loop below writes it lowest byte first as 98
  // 3A 00 00. Writing byte by byte makes the result independent of the host's byte order and of
  // the timer's alignment.
  const uint32_t timer = static_cast<uint32_t>(seq * 50);
  for (int i = 0; i < 4; ++i) datagram[kTimerOffset + i] = static_cast<uint8_t>(timer >> (8 * i));
}

// Connecting a UDP socket exchanges no packets. It fixes the destination, so SendAll needs no
// address per datagram, and it lets the kernel report a refused port as an error on a later send.
// The caller owns the descriptor; a failed connect ends the process.
int ConnectUdp(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

// Sends every datagram or ends the process. The headers point into `iovecs` and those into
// `datagrams`, so none of these vectors may be resized until the loop below is done. An empty
// batch makes no system call.
void SendAll(int fd, std::vector<std::vector<uint8_t>>& datagrams) {
  std::vector<iovec> iovecs(datagrams.size());
  std::vector<mmsghdr> headers(datagrams.size());
  for (size_t i = 0; i < datagrams.size(); ++i) {
    iovecs[i] = {datagrams[i].data(), datagrams[i].size()};
    // A zeroed header names no destination and no control data; the connected socket supplies the
    // address.
    headers[i] = {};
    headers[i].msg_hdr.msg_iov = &iovecs[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  size_t done = 0;
  // sendmmsg may accept fewer datagrams than it was given, so each pass resumes at the first
  // unsent one: if 30 of 50 go out, the next call starts at header 30 and offers 20.
  while (done < headers.size()) {
    const int n =
        sendmmsg(fd, headers.data() + done, static_cast<unsigned>(headers.size() - done), 0);
    if (n < 0) {
      std::perror("sendmmsg");
      std::exit(1);
    }
    done += static_cast<size_t>(n);
  }
}

// Sends `total` datagrams made by `make(n)` at `rate` a second: each
// millisecond, those due by then in one sendmmsg.
void PacedSend(int fd, long rate, long total,
               const std::function<std::vector<uint8_t>(long)>& make) {
  // `next` is an absolute deadline on the monotonic clock, so changes to the wall clock do not
  // disturb the pace.
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  long sent = 0;
  std::vector<std::vector<uint8_t>> batch;
  for (long tick = 1; sent < total; ++tick) {
    // The count due is computed from the start of the run rather than added up per tick, so
    // fractions are not lost: at 1500 a second, ticks 1, 2 and 3 give 1, 3 and 4. At 300 a second
    // the first three ticks give 0 and their batches are empty. The minimum keeps the last batch
    // from passing `total`.
    const long due = std::min(total, rate * tick / 1000);
    batch.clear();
    // `make` sees each index from 0 to total - 1 once and in order, and the callers derive field,
    // sequence number and match from it.
    for (long n = sent; n < due; ++n) batch.push_back(make(n));
    SendAll(fd, batch);
    sent = due;
    // The deadline moves on from the previous deadline, not from the present time. After a slow
    // batch the following sleeps return at once until the schedule is caught up, so the average
    // rate holds.
    next.tv_nsec += kTickNanos;
    // clock_nanosleep rejects a nanosecond part of a full second or more. One subtraction is
    // enough because a step is a single millisecond.
    if (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}

// Builds one template per field up front, then lets PacedSend ask for numbered copies of them.
// Check can later work out from the total alone which report each field got last.
int Send(bench::Flags flags) {
  const int port = static_cast<int>(bench::Flag(flags, "--port", kestrand::kFieldPort));
  const long fields = bench::Flag(flags, "--fields", 40);
  const long rate = bench::Flag(flags, "--rate", 50000);
  const long seconds = bench::Flag(flags, "--seconds", 30);
  const int fd = ConnectUdp(port);
  const long total = rate * seconds;
  const auto start = Clock::now();
  std::vector<std::vector<uint8_t>> reports;
  for (long field = 0; field < fields; ++field) {
    // Each field plays a match of its own: field 0 has number 1000, field 39 has 1039.
    reports.push_back(Report(field, static_cast<uint16_t>(1000 + field)));
  }
  PacedSend(fd, rate, total, [&](long n) {
    // A copy, so the template stays unmarked. With 40 fields, datagram 85 goes to field 5 (85 %
    // 40) as its report 3 (85 / 40 + 1).
    std::vector<uint8_t> report = reports[static_cast<size_t>(n % fields)];
    Sequence(report, n / fields + 1);
    return report;
  });
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("sent %ld reports from %ld fields in %.2f s: %.0f/s\n", total, fields, elapsed,
              total / elapsed);
  close(fd);
  return 0;
}

// One HTTP/1.0 request to 127.0.0.1; the whole reply (head and body).
std::string Http(int port, const std::string& method, const std::string& target,
                 const std::string& body = "") {
  // A failed connect or a short write gives an empty reply, which the callers see as a missing
  // page or a missing 200 status.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    // HTTP/1.0 without keep-alive has the server close the connection after its reply, so reading
    // up to the end of the stream yields all of it without parsing a length. A read error also
    // ends the loop and leaves what had arrived.
    std::string request = method + " " + target + " HTTP/1.0\r\nHost: localhost\r\n";
    if (!body.empty()) {
      request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n" + body;
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      std::vector<char> buffer(1 << 16);
      ssize_t n;
      while ((n = read(fd, buffer.data(), buffer.size())) > 0) reply.append(buffer.data(), n);
    }
  }
  close(fd);
  return reply;
}

// Must be given the same --fields as the `send` run, since the expected sequence numbers follow
// from its round robin. A field whose last datagram was lost on the way counts as not current.
int Check(bench::Flags flags) {
  const int port = static_cast<int>(bench::Flag(flags, "--http", kestrand::kHttpPort));
  const long fields = bench::Flag(flags, "--fields", 40);
  const long sent = bench::Flag(flags, "--sent", 0);
  long current = 0;
  for (long field = 0; field < fields; ++field) {
    // The number of datagrams n below `sent` with n % fields == field, rounded up. For 100 sent to
    // 40 fields, field 19 gets (100 - 19 + 39) / 40 = 3, the last being datagram 99, while field
    // 20 gets 119 / 40 = 2.
    const long last = (sent - field + fields - 1) / fields;
    const std::string target =
        "/fields/" + std::to_string(FieldSet(field)) + "/" + std::to_string(FieldId(field));
    const std::string page = Http(port, "GET", target);
    // The closing tag is part of the search text, so an expected S1 is not found in S12. The test
    // depends on this exact markup in the page.
    if (page.find("<dd class=\"col-5\">S" + std::to_string(last) + "</dd>") != std::string::npos) {
      ++current;
    } else {
      std::printf("field %s does not show report S%ld\n", target.c_str(), last);
    }
  }
  std::printf("status table current: %ld of %ld fields\n", current, fields);
  // The exit status is 0 when every field is current, so a script can act on it.
  return current == fields ? 0 : 1;
}

int Prefill(bench::Flags flags) {
  const long rows = bench::Flag(flags, "--rows", 1000000);
  const long matches = bench::Flag(flags, "--matches", 100);
  const long fields = bench::Flag(flags, "--fields", 40);
  auto database = std::move(db::Database::Open(flags["--db"])).value();
  // The table has to exist before the insert statement is prepared, because SQLite resolves table
  // names at that point.
  if (kestrand::Status s = k4fieldlog::CreateFieldLogSchema(*database); !s.ok()) {
    std::fprintf(stderr, "schema: %s\n", s.error().c_str());
    return 1;
  }
  auto connection = std::move(database->Acquire()).value();
  auto insert = std::move(connection.Prepare(k4fieldlog::kInsertStatement)).value();
  std::vector<std::vector<uint8_t>> reports;
  // The match number 0 does not reach the table: the rows store bytes from after the header and
  // take their match from `row.match_num`.
  for (long field = 0; field < fields; ++field) reports.push_back(Report(field, 0));
  const auto start = Clock::now();
  // Without an explicit transaction SQLite would commit each insert by itself, and the commits
  // would dominate the time measured.
  if (!connection.Exec("BEGIN").ok()) return 1;
  k4fieldlog::K4commRow row;
  row.match_round = 1;
  row.match_instance = 1;
  for (long n = 0; n < rows; ++n) {
    // The text is rebuilt every 1000 rows, though its minute changes every 100000: row 250000 is
    // stamped 12:12. Row 0 passes the test too, so the first insert already has a timestamp.
    if (n % 1000 == 0) {
      row.timestamp = "2024-05-06 12:" + std::to_string(10 + n / 100000) + ":00.000";
    }
    const long field = n % fields;
    // Every eighth row is of another direction, as the controllers also log.
    const bool report = n % 8 != 0;
    // `row.data` is a view into this vector, so `reports` has to stay unchanged until the row has
    // been inserted.
    const std::vector<uint8_t>& datagram = reports[static_cast<size_t>(field)];
    row.dir = report ? "R" : "T";
    row.fieldset_id = FieldSet(field);
    row.field_id = FieldId(field);
    // Multiplying before dividing spreads the rows evenly over the matches. With 1000000 rows and
    // 100 matches, rows 0 to 9999 are match 1, row 10000 starts match 2 and row 999999 is match
    // 100.
    row.match_num = 1 + n * matches / rows;
    // A report row stores the whole payload; a row of the other direction stores its first 16
    // bytes.
    row.data = std::span<const uint8_t>(datagram).subspan(
        k4fieldlog::kLogHeaderSize, report ? datagram.size() - k4fieldlog::kLogHeaderSize : 16);
    // SQLite takes no new bindings on a statement that has been run until it is reset.
    insert.Reset();
    (void)k4fieldlog::BindInsert(insert, row);
    if (kestrand::Status s = insert.Run(); !s.ok()) {
      std::fprintf(stderr, "insert: %s\n", s.error().c_str());
      return 1;
    }
  }
  // The commit falls inside the measured time, so the printed rate includes the cost of writing
  // the transaction out.
  if (!connection.Exec("COMMIT").ok()) return 1;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("SQLite ceiling: %ld k4comm rows in one transaction in %.2f s: %.0f rows/s\n", rows,
              elapsed, rows / elapsed);
  return 0;
}

int UdpCeiling(bench::Flags flags) {
  const long seconds = bench::Flag(flags, "--seconds", 5);
  // Port 0 lets the kernel choose a free port, which LocalPort reads back for the sender.
  kestrand::Result<int> bound = kestrand::BindSocket("127.0.0.1:0", SOCK_DGRAM);
  if (!bound.ok()) {
    std::fprintf(stderr, "%s\n", bound.error().c_str());
    return 1;
  }
  const int receiver = *bound;
  kestrand::SetReceiveBuffer(receiver, kReceiveBuffer);
  const uint16_t port = kestrand::LocalPort(receiver);
  std::atomic<bool> stop{false};
  std::atomic<long> received{0};
  // The thread uses the locals of this function by reference, so it has to be joined before they
  // go away.
  std::thread reading([&] {
    std::vector<uint8_t> buffers(kBatch * 2048);
    std::vector<iovec> iovecs(kBatch);
    std::vector<mmsghdr> headers(kBatch);
    // After 100 ms without a datagram the receive call gives up, so the thread gets to look at
    // `stop`. Otherwise it could block for good once the sender is done, and the join would hang.
    const timeval poll_interval{0, 100000};
    setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &poll_interval, sizeof poll_interval);
    while (!stop.load()) {
      // The headers are set up anew before each call because recvmmsg writes its results into
      // them.
      for (size_t i = 0; i < kBatch; ++i) {
        iovecs[i] = {buffers.data() + i * 2048, 2048};
        headers[i] = {};
        headers[i].msg_hdr.msg_iov = &iovecs[i];
        headers[i].msg_hdr.msg_iovlen = 1;
      }
      // MSG_WAITFORONE blocks for the first datagram and then takes what is already queued, up to
      // 32. A timeout returns -1, which the test below leaves out of the count.
      const int n = recvmmsg(receiver, headers.data(), kBatch, MSG_WAITFORONE, nullptr);
      if (n > 0) received += n;
    }
  });
  const int sender = ConnectUdp(port);
  std::vector<std::vector<uint8_t>> batch(64, Report(0, 1));
  long sent = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  long received_at_end = 0;
  // There is no pacing here: the clock is read once per 64 datagrams, so the last batch may end
  // slightly after `end`.
  while (Clock::now() < end) {
    SendAll(sender, batch);
    sent += static_cast<long>(batch.size());
  }
  // Read before the pause below, so the receive rate covers the sending time and not what was
  // still queued at its end. That remainder appears in the total printed in brackets.
  received_at_end = received.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop = true;
  // Joining first makes `received` final and ensures the receiver is not closed while the thread
  // is still reading from it.
  reading.join();
  std::printf("bare UDP ceiling: sent %.0f/s, received %.0f/s (%ld of %ld)\n",
              sent / static_cast<double>(seconds), received_at_end / static_cast<double>(seconds),
              received.load(), sent);
  close(sender);
  close(receiver);
  return 0;
}

int Export(bench::Flags flags) {
  const int port = static_cast<int>(bench::Flag(flags, "--http", kestrand::kHttpPort));
  const long match = bench::Flag(flags, "--match", 50);
  const long seconds = bench::Flag(flags, "--seconds", 30);
  const long count = bench::Flag(flags, "--count", 0);
  const std::string body = "matchRound=1&matchInstance=1&matchNum=" + std::to_string(match);
  std::vector<double> times;
  long rows = -1;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  // A --count above 0 replaces the time limit. The condition is tested between exports, so one
  // that has started runs to its end even past the deadline.
  while (count > 0 ? static_cast<long>(times.size()) < count : Clock::now() < end) {
    const auto start = Clock::now();
    const std::string reply = Http(port, "POST", "/fields/matchquery", body);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // rfind with position 0 tests for a prefix. An empty reply from a failed connection fails both
    // tests and ends the run.
    if (reply.rfind("HTTP/1.0 200", 0) != 0 && reply.rfind("HTTP/1.1 200", 0) != 0) {
      std::printf("export failed: %.200s\n", reply.c_str());
      return 1;
    }
    const size_t body_start = reply.find("\r\n\r\n");
    rows = static_cast<long>(std::count(reply.begin() + static_cast<long>(body_start), reply.end(),
                                        '\n')) -
           1;  // less the header record
  }
  std::sort(times.begin(), times.end());
  std::printf("exports of match 1-1-%ld: %zu, %ld rows each; ms min %.0f median %.0f max %.0f\n",
              match, times.size(), rows, times.front(), times[times.size() / 2], times.back());
  return 0;
}

// Keeps the flood's matches apart from the round 1 matches that Prefill writes.
constexpr uint8_t kFloodRound = 7;

int Flood(bench::Flags flags) {
  const int port = static_cast<int>(bench::Flag(flags, "--port", kestrand::kFieldPort));
  const long rate = bench::Flag(flags, "--rate", 50000);
  const long total = bench::Flag(flags, "--count", 1000000);
  const int fd = ConnectUdp(port);
  const std::vector<uint8_t> report = Report(0, 0);
  // The report is encoded once and its header dropped; each datagram then gets the same payload
  // behind a fresh header.
  const std::vector<uint8_t> payload(report.begin() + k4fieldlog::kLogHeaderSize, report.end());
  const auto start = Clock::now();
  PacedSend(fd, rate, total, [&](long n) {
    DatagramParts parts;
    // Set 9 would be fields 160 to 179 in the numbering of Send, clear of its default 40.
    parts.field_set_id = 9;
    parts.field_id = static_cast<uint8_t>(n % 8);
    parts.match_round = kFloodRound;
    // The index is split over two header members: 70000 becomes instance 1, number 4464. The pairs
    // stay distinct for 16777216 datagrams, after which the 8-bit instance wraps; the default
    // million uses instances 0 to 15.
    parts.match_instance = static_cast<uint8_t>(n >> 16);
    parts.match_num = static_cast<uint16_t>(n);
    return k4fieldlog::testkit::MakeDatagram(parts, payload);
  });
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("sent %ld reports, each of its own match, in %.2f s: %.0f/s\n", total, elapsed,
              total / elapsed);
  close(fd);
  return 0;
}

// The next cursor in a list page, JSON or HTML; empty on the last page.
std::string NextCursor(const std::string& reply) {
  // The first key includes the opening quote of the value, so a JSON null does not match it and
  // the search goes on to the HTML link.
  for (const std::string key : {"\"next\":\"", "?before="}) {
    const size_t at = reply.find(key);
    if (at == std::string::npos) continue;
    const size_t from = at + key.size();
    // The cursor is the run of digits and dashes after the key, so `?before=1-1-50">` gives
    // 1-1-50. If the run reaches the end of the reply, substr takes the rest.
    return reply.substr(from, reply.find_first_not_of("-0123456789", from) - from);
  }
  return "";
}

int Pages(bench::Flags flags) {
  const int port = static_cast<int>(bench::Flag(flags, "--http", kestrand::kHttpPort));
  const std::string target = flags.count("--target") ? flags["--target"] : "/api/matches";
  const long seconds = bench::Flag(flags, "--seconds", 30);
  const long count = bench::Flag(flags, "--count", 0);
  const long follow = bench::Flag(flags, "--follow", 1);
  // A target that already has a query gets its cursor appended with '&'.
  const char separator = target.find('?') == std::string::npos ? '?' : '&';
  std::vector<double> times;
  size_t bytes = 0;
  long failed = 0;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  // The limits are tested between walks, not between pages: --count 10 with three pages per walk
  // stops at 12 answers.
  while (count > 0 ? static_cast<long>(times.size()) < count : Clock::now() < end) {
    // Each walk starts at the first page again, with no cursor.
    std::string cursor;
    for (long page = 0; page < follow; ++page) {
      const std::string url = cursor.empty() ? target : target + separator + "before=" + cursor;
      const auto start = Clock::now();
      const std::string reply = Http(port, "GET", url);
      // Failed requests are timed as well and so enter the percentiles.
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      bytes = std::max(bytes, reply.size());
      if (reply.rfind("HTTP/1.1 200", 0) != 0) {
        ++failed;
        // Without a good page there is no cursor to follow, so this walk ends and the next one
        // starts over.
        break;
      }
      cursor = NextCursor(reply);
      if (cursor.empty()) break;
    }
  }
  std::sort(times.begin(), times.end());
  const auto at = [&](double share) {
    // Of 200 sorted times, p50 is index 100 and p99 index 198. The minimum keeps the index inside
    // the vector.
    return times[std::min(times.size() - 1, static_cast<size_t>(share * times.size()))];
  };
  std::printf("%s: %zu answers, %ld not 200, largest %zu bytes; ms p50 %.1f p99 %.1f max %.1f\n",
              target.c_str(), times.size(), failed, bytes, at(0.5), at(0.99), times.back());
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Without an argument the command is empty, matches nothing below and leads to the usage text.
  // Status 2 there tells a wrong call from a failed run, which returns 1.
  const std::string command = argc >= 2 ? argv[1] : "";
  if (command == "send") return Send(bench::ReadFlags(argc, argv));
  if (command == "check") return Check(bench::ReadFlags(argc, argv));
  if (command == "prefill") return Prefill(bench::ReadFlags(argc, argv));
  if (command == "udp-ceiling") return UdpCeiling(bench::ReadFlags(argc, argv));
  if (command == "export") return Export(bench::ReadFlags(argc, argv));
  if (command == "flood") return Flood(bench::ReadFlags(argc, argv));
  if (command == "pages") return Pages(bench::ReadFlags(argc, argv));
  std::fprintf(stderr,
               "usage: field_sim send --port P --fields F --rate N --seconds S\n"
               "       field_sim check --http P --fields F --sent N\n"
               "       field_sim prefill --db PATH --rows N --matches M --fields F\n"
               "       field_sim udp-ceiling --seconds S\n"
               "       field_sim export --http P --match M --seconds S [--count N]\n");
  return 2;
}
