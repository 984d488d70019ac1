// Soak load for kestrand at a tournament's pace, against a server already
// running on its fixed ports (bench/soak/run.sh starts one):
//
//   kestrand_soak --pid PID --app-db PATH --field-db PATH [--seconds 600]
//                 [--fields 40] [--reports 20] [--gelf 2000] [--browsers 20]
//                 [--refresh-ms 100] [--export-s 10]
//
// `fields` fields each send `reports` status reports a second (each field's
// match changes every kMatchSeconds); GELF messages arrive at `gelf` a
// second in every form; `browsers` clients each fetch a field page, wait
// `refresh-ms` and fetch again; every `export-s` seconds a match is
// exported as CSV. At the end it waits for the rows to settle and prints
// what was sent and stored, the page latency percentiles, the export times
// and kestrand's resident memory over the run. Exits 1 when a row is lost
// or a page failed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kestrand/ports.h"
#include "testing/gelf_datagrams.h"
#include "tests/loadkit/field_messages.h"
#include "tests/loadkit/gelf_messages.h"
#include "tests/loadkit/page_loop.h"
#include "tests/loadkit/process_stats.h"
#include "tests/loadkit/raw_http.h"
#include "tests/loadkit/stored_rows.h"
#include "tests/loadkit/udp_load.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using kestrand::kFieldPort;
using kestrand::kGelfPort;
using kestrand::kHttpPort;
// Turns a field index counted from 0 into a set and a number within it, both from 1: index 11 is
// set 1 + 11 / 8 = 2, field 1 + 11 % 8 = 4. Report and the page paths in main must split the index
// alike, or browsers would open pages of fields that send nothing.
constexpr int kFieldsPerSet = 8;
constexpr int kMatchSeconds = 150;  // a match, then the next
constexpr auto kPageDeadline = 5s;
constexpr auto kExportDeadline = 60s;
constexpr auto kMemoryInterval = 1s;
constexpr auto kSettleQuiet = 10s;  // rows unchanged this long: settled
// Also the number of memory samples in a minute, which holds only while kMemoryInterval is one
// second.
constexpr int kSecondsPerMinute = 60;

// The values here stand for flags that are not given. `fields` must be at least 1, since the round
// robin and the choice of page and export take remainders by it.
struct Settings {
  pid_t pid = -1;
  std::string app_db;
  std::string field_db;
  int seconds = 600;
  int fields = 40;
  int reports = 20;
  int gelf = 2000;
  int browsers = 20;
  int refresh_ms = 100;
  int export_s = 10;
};

// Returns false only when the pid or one of the database paths is not given. Unknown flags are
// ignored, a repeated flag keeps its last value, and atoi reads text that is no number as 0.
bool Parse(int argc, char** argv, Settings& s) {
  std::map<std::string, std::string> flags;
  // Arguments are read as name and value pairs, so a last name without a value is dropped: after
  // `--pid 12 --app-db` the database flag counts as not given.
  for (int i = 1; i + 1 < argc; i += 2) flags[argv[i]] = argv[i + 1];
  const auto number = [&](const char* name, int& target) {
    if (flags.count(name) != 0) target = std::atoi(flags[name].c_str());
  };
  if (flags.count("--pid") == 0 || flags.count("--app-db") == 0 || flags.count("--field-db") == 0) {
    return false;
  }
  s.pid = static_cast<pid_t>(std::atoi(flags["--pid"].c_str()));
  s.app_db = flags["--app-db"];
  s.field_db = flags["--field-db"];
  number("--seconds", s.seconds);
  number("--fields", s.fields);
  number("--reports", s.reports);
  number("--gelf", s.gelf);
  number("--browsers", s.browsers);
  number("--refresh-ms", s.refresh_ms);
  number("--export-s", s.export_s);
  return true;
}

// The match field `field` (0 to fields - 1) plays now: each field plays a
// match of its own, kMatchSeconds long, then the next.
int MatchNow(const Settings& s, int field, Clock::time_point start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
  // The integer division counts the matches already over. With 40 fields, field 3 at 160 s plays
  // 160 / 150 * 40 + 3 + 1 = 44, and no two fields ever share a number.
  return static_cast<int>(elapsed.count() / kMatchSeconds) * s.fields + field + 1;
}

// Report `i` of the round robin over the fields.
loadkit::FieldHeader Report(const Settings& s, uint64_t i, Clock::time_point start) {
  loadkit::FieldHeader h;
  // Consecutive reports go to consecutive fields, so each field gets one in every `fields`
  // reports, evenly spaced.
  const int field = static_cast<int>(i % static_cast<uint64_t>(s.fields));
  h.field_set = static_cast<uint8_t>(1 + field / kFieldsPerSet);
  h.field = static_cast<uint8_t>(1 + field % kFieldsPerSet);
  h.match_round = 1;
  h.match_instance = 1;
  h.match_num = static_cast<uint16_t>(MatchNow(s, field, start));
  h.dir = loadkit::kReportDir;
  return h;
}

// Returns the datagrams that carry message `i`. Of every four messages two go plain, one
// compressed with gzip and one in chunks, so the server's decoding paths all stay under load.
std::vector<std::string> GelfMessage(uint64_t i) {
  const std::string message = loadkit::NumberedMessage("soak", i);
  switch (i % 4) {
    case 0:
    case 1:
      return {message};
    case 2:
      return {testlib::Gzip(message)};
    default:
      return testlib::SplitIntoChunks(i, message, 2);
  }
}

// `status` stays 0 when the request could not be sent, which main counts as a failure like any
// other status than 200.
struct ExportRun {
  double seconds = 0;
  int64_t lines = 0;
  int status = 0;
};

// Blocks until the reply is read or the deadline passes. The clock starts before the connection is
// set up, so the time covers all that a user would wait for.
ExportRun Export(int match_num) {
  const auto start = Clock::now();
  loadkit::RawHttpConnection connection(kHttpPort);
  // Round and instance are the constants that Report puts in each header; with other values the
  // query would not match the rows sent.
  const std::string form = "matchRound=1&matchInstance=1&matchNum=" + std::to_string(match_num);
  ExportRun run;
  if (connection.Send("POST /fields/matchquery HTTP/1.1\r\nHost: localhost\r\n"
                      "Connection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                      "Content-Length: " +
                      std::to_string(form.size()) + "\r\n\r\n" + form)) {
    const loadkit::HttpReply reply = connection.ReadReply(
        std::chrono::duration_cast<std::chrono::milliseconds>(kExportDeadline));
    run.status = reply.status;
    // The header line is not a row, so three newlines give 2. An empty reply gives -1, which never
    // shows because main takes the maximum starting from 0.
    run.lines = static_cast<int64_t>(std::count(reply.body.begin(), reply.body.end(), '\n')) - 1;
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return run;
}

// Waits until both row counts stop changing (or reach what was sent).
void Settle(const Settings& s, int64_t gelf_sent, int64_t field_sent, int64_t& gelf_stored,
            int64_t& field_stored) {
  auto last_change = Clock::now();
  // No table has -1 rows, so the first counts register as a change.
  gelf_stored = field_stored = -1;
  while (Clock::now() - last_change < kSettleQuiet) {
    // The log count is limited to the rows of this load, while k4comm is counted whole. Both take
    // in rows from before the run, so the databases must start without them for the totals to
    // agree.
    const int64_t g = loadkit::CountRows(s.app_db, "logs", "app = 'app-soak'");
    const int64_t f = loadkit::CountRows(s.field_db, "k4comm");
    // A change in either count restarts the quiet time for both. There is no overall limit: the
    // wait goes on as long as rows keep arriving.
    if (g != gelf_stored || f != field_stored) last_change = Clock::now();
    gelf_stored = g;
    field_stored = f;
    if (g == gelf_sent && f == field_sent) return;
    std::this_thread::sleep_for(500ms);
  }
}

// Mean of the half-open range from `from` to `to`; an empty range gives 0 instead of a division by
// zero.
double Mean(const std::vector<int64_t>& values, size_t from, size_t to) {
  if (to <= from) return 0;
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(values[i]);
  return sum / static_cast<double>(to - from);
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  if (!Parse(argc, argv, s)) {
    std::fprintf(stderr,
                 "usage: %s --pid PID --app-db PATH --field-db PATH [--seconds N] [--fields N] "
                 "[--reports N] [--gelf N] [--browsers N] [--refresh-ms N] [--export-s N]\n",
                 argv[0]);
    return 2;
  }
  // Reports and exports both derive match numbers from this one instant, so an export asks for the
  // match its field is sending at that moment.
  const Clock::time_point start = Clock::now();
  loadkit::MemorySampler memory(s.pid, kMemoryInterval);
  // The server was running before, so its CPU time counts only as a difference from here.
  const int64_t cpu_before = loadkit::CpuMillis(s.pid);

  // Declared outside the block below because the latencies are read after the load has stopped.
  std::vector<std::unique_ptr<loadkit::PageLoop>> browsers;
  int64_t gelf_sent = 0;
  int64_t field_sent = 0;
  std::vector<ExportRun> exports;
  {
    // The rate is the total over the fields: 40 fields at 20 reports make 800 a second.
    loadkit::PacedSender field(kFieldPort, s.fields * s.reports, [&](uint64_t i) {
      return std::vector{loadkit::FieldDatagram(Report(s, i, start))};
    });
    loadkit::PacedSender gelf(kGelfPort, s.gelf, GelfMessage);
    // Pages of fields that have reported once.
    std::this_thread::sleep_for(1s);
    for (int b = 0; b < s.browsers; ++b) {
      // Browsers beyond the number of fields share pages; 20 browsers on 40 fields watch the first
      // 20.
      const int field = b % s.fields;
      const std::string page = "/fields/" + std::to_string(1 + field / kFieldsPerSet) + "/" +
                               std::to_string(1 + field % kFieldsPerSet);
      browsers.push_back(std::make_unique<loadkit::PageLoop>(
          kHttpPort, std::vector<std::string>{page}, std::chrono::milliseconds(s.refresh_ms),
          std::chrono::duration_cast<std::chrono::milliseconds>(kPageDeadline)));
    }
    const auto end = start + std::chrono::seconds(s.seconds);
    auto next_export = start + std::chrono::seconds(s.export_s);
    while (Clock::now() < end) {
      // Waking at `end` at the latest keeps a long export interval from stretching the run. With
      // 600 s and an export every 10 s, the one due at 600 is not made.
      std::this_thread::sleep_until(std::min(next_export, end));
      if (Clock::now() >= end) break;
      // A match being played now, each field in turn: its rows grow while
      // it is exported.
      const int field = static_cast<int>(exports.size()) % s.fields;
      exports.push_back(Export(MatchNow(s, field, start)));
      // Steps from the due time, not from now, so a slow export does not shift the schedule: if
      // the one due at 10 s ends at 35 s, those due at 20 and 30 s follow at once.
      next_export += std::chrono::seconds(s.export_s);
    }
    // The senders stop before their counts are read, so the totals that Settle waits for are
    // final.
    field.Stop();
    gelf.Stop();
    for (auto& b : browsers) b->Stop();
    gelf_sent = static_cast<int64_t>(gelf.sent());
    field_sent = static_cast<int64_t>(field.sent());
  }
  // Taken before Settle, so that the idle wait does not count as CPU time of the load.
  const int64_t cpu_used = loadkit::CpuMillis(s.pid) - cpu_before;
  int64_t gelf_stored = 0;
  int64_t field_stored = 0;
  Settle(s, gelf_sent, field_sent, gelf_stored, field_stored);
  memory.Stop();

  // Latencies of all browsers are pooled, in microseconds, so the percentiles describe single
  // fetches and not averages per browser.
  std::vector<int64_t> latencies;
  uint64_t page_failures = 0;
  for (const auto& b : browsers) {
    const std::vector<int64_t> l = b->Latencies();
    latencies.insert(latencies.end(), l.begin(), l.end());
    page_failures += b->failures();
  }
  std::vector<int64_t> export_ms;
  int64_t export_lines = 0;
  int export_failures = 0;
  for (const ExportRun& e : exports) {
    export_ms.push_back(static_cast<int64_t>(e.seconds * 1000));
    export_lines = std::max(export_lines, e.lines);
    export_failures += e.status != 200;
  }
  const std::vector<int64_t> rss = memory.Samples();
  // Capped at the number of samples so that the start of the last minute, an unsigned subtraction,
  // cannot wrap. With 45 samples the first and last minute are the same 45.
  const size_t minute = std::min<size_t>(rss.size(), kSecondsPerMinute);

  std::printf("duration            %d s\n", s.seconds);
  std::printf("field reports       sent %lld, stored %lld, lost %lld\n",
              static_cast<long long>(field_sent), static_cast<long long>(field_stored),
              static_cast<long long>(field_sent - field_stored));
  std::printf("GELF messages       sent %lld, stored %lld, lost %lld\n",
              static_cast<long long>(gelf_sent), static_cast<long long>(gelf_stored),
              static_cast<long long>(gelf_sent - gelf_stored));
  std::printf(
      "field pages         %zu fetched, %llu failed; latency p50 %.2f ms, p90 %.2f ms, "
      "p99 %.2f ms, p99.9 %.2f ms, max %.2f ms\n",
      latencies.size(), static_cast<unsigned long long>(page_failures),
      loadkit::Percentile(latencies, 0.5) / 1000.0, loadkit::Percentile(latencies, 0.9) / 1000.0,
      loadkit::Percentile(latencies, 0.99) / 1000.0, loadkit::Percentile(latencies, 0.999) / 1000.0,
      loadkit::Percentile(latencies, 1.0) / 1000.0);
  std::printf("exports             %zu (%d failed), up to %lld rows; p50 %lld ms, max %lld ms\n",
              exports.size(), export_failures, static_cast<long long>(export_lines),
              static_cast<long long>(loadkit::Percentile(export_ms, 0.5)),
              static_cast<long long>(loadkit::Percentile(export_ms, 1.0)));
  // Samples are in KiB, hence the division by 1024. VmHWM is the kernel's own high-water mark for
  // the process, so it can exceed the largest sample and can date from before the run.
  std::printf(
      "resident memory     first minute %.1f MiB, last minute %.1f MiB, min %.1f MiB, "
      "max %.1f MiB, peak (VmHWM) %.1f MiB\n",
      Mean(rss, 0, minute) / 1024, Mean(rss, rss.size() - minute, rss.size()) / 1024,
      loadkit::Percentile(rss, 0) / 1024.0, loadkit::Percentile(rss, 1.0) / 1024.0,
      static_cast<double>(loadkit::PeakResidentKiB(s.pid)) / 1024);
  std::printf("memory by minute   ");
  // The last group may be short: 130 samples print means over 60, 60 and 10.
  for (size_t start = 0; start < rss.size(); start += kSecondsPerMinute) {
    std::printf(" %.1f", Mean(rss, start, std::min(rss.size(), start + kSecondsPerMinute)) / 1024);
  }
  std::printf(" MiB\n");
  // 150000 ms of CPU over 600 s is 25 %; work on several cores can take it above 100.
  std::printf("kestrand CPU        %.1f %% of one core\n",
              100.0 * static_cast<double>(cpu_used) / (s.seconds * 1000.0));
  // Equality is strict, so surplus rows fail the run just as lost ones do, and so does a failed
  // export.
  const bool ok = gelf_stored == gelf_sent && field_stored == field_sent && page_failures == 0 &&
                  export_failures == 0;
  return ok ? 0 : 1;
}
