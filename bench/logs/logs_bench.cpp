// Load and timing for kestrand's log viewer.
//
//   logs_bench fill --file F --rows N
//     creates F with the `logs` table and N made-up rows over one day in one
//     transaction, as log_rows.h plans them (a text in every 1000th row,
//     one in 20 rows, 2,000 rows of level 3 or below).
//   logs_bench queries --url http://127.0.0.1:8089 --rows N --runs R
//                      [--kinds a,b] [--append FILE]
//   logs_bench report --rows N --from FILE [--kinds a,b]
//     the first page of each query kind (query_kinds.h), R times: requests
//     until the page holds its rows, their time, the rows checked against
//     the fill's plan; with --append the runs go to FILE and `report`
//     sums them up.
//   logs_bench histogram --url http://127.0.0.1:8089 --rows N --runs R
//     times /api/logs/histogram for the same kinds and checks its counts.
//   logs_bench index-wait --url http://127.0.0.1:8089 --rows N [--timeout S]
//     polls /metrics every 100 ms until the log index holds N rows and
//     lags by none: the time to build it.
//   logs_bench index-lag --url http://127.0.0.1:8089 --seconds S [--every-ms M]
//     samples the index's lag (committed rows not indexed) for S seconds.
//   logs_bench pages --url http://127.0.0.1:8089 --runs R
//     times the newest page (/api/logs and the HTML /logs/) and the search
//     q=needle (following `next` until a page of 100 rows is full), R times
//     each; then one search that matches nothing, followed to the table's
//     first row.
//   logs_bench window --file F --runs R
//     in process over F: the rows of a match's window (170 s: a 150-s match
//     and 10 s on either side) found by ReadLogWindow, early, halfway and
//     late in the log, R times each: the API's page of 500 rows, the
//     timeline's 200, and the markers' rows of level 0-3; beside them the
//     viewer's newest-first search filtered to the same window.
//   logs_bench viewers --url http://127.0.0.1:8089 --viewers 10 --seconds S [--host H]
//     that many threads, each paging (newest page, then 5 older ones) and
//     searching (every query kind but the newest page, with host=H) until
//     S seconds are over; prints the requests done and their latency.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_flags.h"
#include "bench/logs/log_rows.h"
#include "bench/logs/page_client.h"
#include "bench/logs/query_commands.h"
#include "bench/logs/query_kinds.h"
#include "kestrand/applog/log_store.h"
#include "kestrand/applog/log_table.h"
#include "kestrand/base/log_time.h"
#include "kestrand/db/database.h"
#include "kestrand/logs/log_search.h"
#include "kestrand/logs/log_window.h"

namespace {

using logbench::Page;
using logbench::PageClient;
using logbench::Percentile;
using logbench::Timed;

int Fill(bench::Flags flags) {
  const std::string path = flags["--file"];
  const long rows = bench::Flag(flags, "--rows", 5000000);
  if (path.empty() || rows < logbench::kFewestRows) {
    std::fprintf(stderr, "fill: want --file F --rows N (N >= %lld), got file \"%s\" rows %ld\n",
                 static_cast<long long>(logbench::kFewestRows), path.c_str(), rows);
    return 2;
  }
  if (std::filesystem::exists(path)) {
    std::fprintf(stderr, "fill: %s exists; give a file that does not\n", path.c_str());
    return 1;
  }
  // One thread: SQLite's memory counters would only add a lock per call.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  const auto start = std::chrono::steady_clock::now();
  auto opened = db::Database::Open(path, db::DatabaseOptions{.serialized = false});
  if (!opened.ok()) {
    std::fprintf(stderr, "fill: %s\n", opened.error().c_str());
    return 1;
  }
  auto database = std::move(opened).value();
  if (const auto status = kestrand::CreateLogSchema(*database); !status.ok()) {
    std::fprintf(stderr, "fill: create the logs table in %s: %s\n", path.c_str(),
                 status.error().c_str());
    return 1;
  }
  auto connection = std::move(database->Acquire()).value();
  // A new file nobody else reads yet: no journal, no waiting for the disk.
  // Neither setting is kept in the file.
  if (!connection.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF").ok()) return 1;
  auto prepared = connection.Prepare(kestrand::InsertLogRowSql());
  if (!prepared.ok()) {
    std::fprintf(stderr, "fill: %s\n", prepared.error().c_str());
    return 1;
  }
  db::Statement insert = std::move(prepared).value();
  if (!connection.Exec("BEGIN").ok()) return 1;
  const logbench::FillPlan plan(rows);
  logbench::LogRowMaker maker(plan);
  logbench::LogRow row;
  std::string first_time;
  // Rows holding each searched word, and of level 3 or below.
  long needles = 0, rare = 0, watchdogs = 0, severe = 0;
  const struct {
    const char* word;
    bool (logbench::FillPlan::*planned)(int64_t) const;
    long* count;
  } words[] = {{logbench::kNeedleWord, &logbench::FillPlan::Needle, &needles},
               {logbench::kRareWord, &logbench::FillPlan::Rare, &rare},
               {logbench::kWatchdogWord, &logbench::FillPlan::Watchdog, &watchdogs}};
  for (long n = 0; n < rows; ++n) {
    const int64_t rowid = maker.Next(row);
    if (n == 0) first_time = row.timestamp;
    for (const auto& word : words) {
      const bool planned = (plan.*word.planned)(rowid);
      if (logbench::HoldsWord(row.message, word.word) != planned) {
        std::fprintf(stderr, "fill: row %lld %s \"%s\" against the plan: %s\n",
                     static_cast<long long>(rowid), planned ? "lacks" : "has", word.word,
                     row.message.c_str());
        return 1;
      }
      *word.count += planned ? 1 : 0;
    }
    if ((row.level <= 3) != plan.Severe(rowid)) {
      std::fprintf(stderr, "fill: row %lld has level %lld against the plan\n",
                   static_cast<long long>(rowid), static_cast<long long>(row.level));
      return 1;
    }
    severe += row.level <= 3 ? 1 : 0;
    insert.Reset();
    (void)kestrand::BindLogRow(insert, row);
    if (const auto status = insert.Run(); !status.ok()) {
      std::fprintf(stderr, "fill: insert row %ld: %s\n", n + 1, status.error().c_str());
      return 1;
    }
  }
  if (const auto status = connection.Exec("COMMIT"); !status.ok()) {
    std::fprintf(stderr, "fill: commit: %s\n", status.error().c_str());
    return 1;
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "filled %s: %ld rows (%ld with \"%s\", %ld with \"%s\", %ld of level 3 or below, %ld "
      "with \"%s\"), %s to %s, %.0f MiB, in %.1f s\n",
      path.c_str(), rows, needles, logbench::kNeedleWord, rare, logbench::kRareWord, severe,
      watchdogs, logbench::kWatchdogWord, first_time.c_str(), row.timestamp.c_str(),
      static_cast<double>(std::filesystem::file_size(path)) / (1 << 20), elapsed);
  return 0;
}

// Median, p95 and max of `ms`, for one line of the report.
std::string Summary(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  char text[128];
  std::snprintf(text, sizeof text, "median %.1f ms, p95 %.1f ms, max %.1f ms", Percentile(ms, 0.5),
                Percentile(ms, 0.95), Percentile(ms, 1.0));
  return text;
}

// One request that must answer 200; the page when it is JSON.
bool Fetch(PageClient& client, const std::string& target, Timed& timed, Page* page) {
  timed = client.Get(target);
  if (timed.status != 200) {
    std::fprintf(stderr, "GET %s: status %d %s\n", target.c_str(), timed.status,
                 timed.error.empty() ? timed.body.substr(0, 200).c_str() : timed.error.c_str());
    return false;
  }
  if (page == nullptr) return true;
  *page = logbench::ReadPage(timed.body);
  if (!page->error.empty()) {
    std::fprintf(stderr, "GET %s: %s\n", target.c_str(), page->error.c_str());
    return false;
  }
  for (size_t i = 1; i < page->ids.size(); ++i) {
    if (page->ids[i] >= page->ids[i - 1]) {
      std::fprintf(stderr, "GET %s: ids not newest first (%lld after %lld)\n", target.c_str(),
                   static_cast<long long>(page->ids[i]), static_cast<long long>(page->ids[i - 1]));
      return false;
    }
  }
  return true;
}

// The search for "needle", followed until 100 rows are found or the table
// ends. Checks every row found is one of the needle rows.
struct Search {
  int requests = 0;
  size_t rows = 0;
  double total_ms = 0;
  std::vector<double> request_ms;
};

bool SearchNeedle(PageClient& client, Search& search) {
  std::string target = "/api/logs?q=needle";
  for (;;) {
    Timed timed;
    Page page;
    if (!Fetch(client, target, timed, &page)) return false;
    ++search.requests;
    search.total_ms += timed.ms;
    search.request_ms.push_back(timed.ms);
    for (size_t i = 0; i < page.ids.size(); ++i) {
      if (page.ids[i] % logbench::kNeedleEvery != 0 ||
          !logbench::HoldsWord(page.messages[i], logbench::kNeedleWord)) {
        std::fprintf(stderr, "q=needle answered row %lld: %s\n",
                     static_cast<long long>(page.ids[i]), page.messages[i].c_str());
        return false;
      }
    }
    search.rows += page.ids.size();
    if (page.complete || !page.next || search.rows >= 100) return true;
    target = "/api/logs?q=needle&before=" + std::to_string(*page.next);
  }
}

int Pages(bench::Flags flags) {
  const uint16_t port = logbench::PortOf(flags["--url"]);
  const long runs = bench::Flag(flags, "--runs", 20);
  if (port == 0 || runs <= 0) {
    std::fprintf(stderr, "pages: want --url http://127.0.0.1:PORT --runs R, got \"%s\" %ld\n",
                 flags["--url"].c_str(), runs);
    return 2;
  }
  PageClient client(port);
  Timed timed;
  Page page;
  // Once each before timing: the first connection and the OS cache.
  if (!Fetch(client, "/api/logs", timed, &page) || !Fetch(client, "/logs/", timed, nullptr)) {
    return 1;
  }
  std::vector<double> newest, html, html_needle;
  std::vector<double> needle_requests, needle_pages;
  size_t newest_rows = 0, html_bytes = 0;
  int64_t newest_id = 0;
  int most_requests = 0;
  size_t needle_rows = 0;
  for (long run = 0; run < runs; ++run) {
    if (!Fetch(client, "/api/logs", timed, &page)) return 1;
    newest.push_back(timed.ms);
    newest_rows = page.ids.size();
    newest_id = page.ids.empty() ? 0 : page.ids.front();
    if (!Fetch(client, "/logs/", timed, nullptr)) return 1;
    html.push_back(timed.ms);
    html_bytes = timed.body.size();
    Search search;
    if (!SearchNeedle(client, search)) return 1;
    needle_requests.insert(needle_requests.end(), search.request_ms.begin(),
                           search.request_ms.end());
    needle_pages.push_back(search.total_ms);
    most_requests = std::max(most_requests, search.requests);
    needle_rows = search.rows;
    if (!Fetch(client, "/logs/?q=needle", timed, nullptr)) return 1;
    html_needle.push_back(timed.ms);
  }
  std::printf("newest page, GET /api/logs:      %s; %zu rows, newest id %lld (target < 50 ms)\n",
              Summary(newest).c_str(), newest_rows, static_cast<long long>(newest_id));
  std::printf("newest page, GET /logs/ (HTML):  %s; %zu bytes (target < 50 ms)\n",
              Summary(html).c_str(), html_bytes);
  std::printf(
      "q=needle (1 row in 1000), GET /api/logs, per request: %s (budget 250 ms of "
      "reading)\n",
      Summary(needle_requests).c_str());
  std::printf("q=needle, the page of %zu rows: %s; at most %d request(s)\n", needle_rows,
              Summary(needle_pages).c_str(), most_requests);
  std::printf("q=needle, GET /logs/?q=needle (HTML): %s\n", Summary(html_needle).c_str());

  // A search that matches nothing: how far each request gets in its budget.
  std::string target = "/api/logs?q=found-nowhere";
  std::vector<double> scan;
  double scan_total = 0;
  for (;;) {
    if (!Fetch(client, target, timed, &page)) return 1;
    scan.push_back(timed.ms);
    scan_total += timed.ms;
    if (!page.ids.empty()) {
      std::fprintf(stderr, "q=found-nowhere answered row %lld\n",
                   static_cast<long long>(page.ids.front()));
      return 1;
    }
    if (page.complete || !page.next) break;
    target = "/api/logs?q=found-nowhere&before=" + std::to_string(*page.next);
  }
  std::printf(
      "q=found-nowhere, the whole table searched in %zu requests, %.0f ms in all; per "
      "request %s\n",
      scan.size(), scan_total, Summary(scan).c_str());
  return 0;
}

struct Sample {
  int kind;
  double ms;
};

int Viewers(bench::Flags flags) {
  const uint16_t port = logbench::PortOf(flags["--url"]);
  const long viewers = bench::Flag(flags, "--viewers", 10);
  const long seconds = bench::Flag(flags, "--seconds", 30);
  const std::string host = flags.count("--host") ? flags["--host"] : "bench-host";
  if (port == 0 || viewers <= 0 || seconds <= 0) {
    std::fprintf(stderr, "viewers: want --url http://127.0.0.1:PORT --viewers N --seconds S\n");
    return 2;
  }
  // Every query kind but the newest page, which paging already asks for;
  // the host one with the intake's host.
  std::vector<std::string> kinds = {"newest page", "older pages"};
  std::vector<std::string> searches;
  const logbench::FillPlan any_plan(logbench::kFewestRows);  // the queries' text only
  for (const logbench::QueryKind& kind : logbench::AllQueryKinds(any_plan)) {
    if (kind.query.empty()) continue;
    const std::string query = kind.name == "host" ? "host=" + host : kind.query;
    kinds.push_back(query.size() > 24 ? kind.name : query);
    searches.push_back("/api/logs?" + query);
  }
  std::atomic<bool> stop{false};
  std::vector<std::vector<Sample>> samples(static_cast<size_t>(viewers));
  std::vector<long> errors(static_cast<size_t>(viewers), 0);
  std::vector<long> unfinished(static_cast<size_t>(viewers), 0);
  std::vector<std::thread> threads;
  for (long v = 0; v < viewers; ++v) {
    threads.emplace_back([&, v] {
      PageClient client(port);
      auto& mine = samples[static_cast<size_t>(v)];
      // Counts the request; false when it failed.
      const auto request = [&](int kind, const std::string& target, Page& page) {
        const Timed timed = client.Get(target);
        if (timed.status == 200) page = logbench::ReadPage(timed.body);
        if (timed.status != 200 || !page.error.empty()) {
          if (errors[static_cast<size_t>(v)]++ == 0) {
            std::fprintf(stderr, "viewer %ld: GET %s: %d %s%s\n", v, target.c_str(), timed.status,
                         timed.error.c_str(), page.error.c_str());
          }
          return false;
        }
        mine.push_back(Sample{kind, timed.ms});
        if (!page.complete) ++unfinished[static_cast<size_t>(v)];
        return true;
      };
      while (!stop) {
        Page page;
        if (!request(0, "/api/logs", page)) continue;
        for (int depth = 0; depth < 5 && page.next && !stop; ++depth) {
          const std::string older = "/api/logs?before=" + std::to_string(*page.next);
          if (!request(1, older, page)) break;
        }
        for (size_t s = 0; s < searches.size() && !stop; ++s) {
          Page found;
          request(2 + static_cast<int>(s), searches[s], found);
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (std::thread& thread : threads) thread.join();

  std::vector<double> all;
  std::map<int, std::vector<double>> by_kind;
  long error_count = 0, unfinished_count = 0;
  for (long v = 0; v < viewers; ++v) {
    for (const Sample& s : samples[static_cast<size_t>(v)]) {
      all.push_back(s.ms);
      by_kind[s.kind].push_back(s.ms);
    }
    error_count += errors[static_cast<size_t>(v)];
    unfinished_count += unfinished[static_cast<size_t>(v)];
  }
  const auto line = [](const std::string& name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("  %-19s %7zu requests, ms p50 %.1f p99 %.1f max %.1f\n", name.c_str(), ms.size(),
                Percentile(ms, 0.5), Percentile(ms, 0.99), Percentile(ms, 1.0));
  };
  std::printf(
      "%ld viewers for %ld s: %zu requests (%.0f/s), %ld failed, %ld searches stopped by "
      "the budget\n",
      viewers, seconds, all.size(), static_cast<double>(all.size()) / seconds, error_count,
      unfinished_count);
  line("all", all);
  for (const auto& [kind, ms] : by_kind) line(kinds[static_cast<size_t>(kind)], ms);
  return 0;
}

}  // namespace

constexpr int64_t kMatchWindowMillis = 170000;

int Window(bench::Flags flags) {
  const std::string path = flags["--file"];
  const long runs = bench::Flag(flags, "--runs", 30);
  db::DatabaseOptions options;
  options.read_only = true;
  options.serialized = false;
  auto opened = db::Database::Open(path, options);
  if (path.empty() || !opened.ok()) {
    std::fprintf(stderr, "window: want --file F (a filled log): %s\n",
                 opened.ok() ? "no file given" : opened.error().c_str());
    return 2;
  }
  auto database = std::move(opened).value();
  int64_t rows = 0;
  {
    auto connection = std::move(database->Acquire()).value();
    auto count = std::move(connection.Prepare("SELECT max(rowid) FROM logs")).value();
    if (!count.Next().ok()) return 1;
    rows = count.ColumnInt64(0);
  }
  // The fill spreads its rows over one day.
  const int64_t span_millis = logbench::kDayMillis;
  const struct {
    const char* name;
    int64_t from_millis;
  } places[] = {
      {"early (5 min in)", 5 * 60 * 1000},
      {"halfway", span_millis / 2},
      {"late (the last 3 min)", span_millis - 180000},
  };
  std::printf("log of %lld rows\n", static_cast<long long>(rows));
  for (const auto& place : places) {
    logs::WindowRequest request;
    request.window = {logbench::kDayStartMillis + place.from_millis,
                      logbench::kDayStartMillis + place.from_millis + kMatchWindowMillis};
    std::printf("%s: %s to %s\n", place.name, request.window.since().c_str(),
                request.window.until().c_str());
    const struct {
      const char* name;
      size_t rows;
      std::optional<int64_t> max_level;
    } reads[] = {{"API page (500 rows)", logs::kMaxWindowRows, std::nullopt},
                 {"timeline (200 rows)", 200, std::nullopt},
                 {"markers (level 0-3)", logs::kMaxWindowRows, 3}};
    for (const auto& read : reads) {
      request.rows = read.rows;
      request.max_level = read.max_level;
      std::vector<double> ms;
      size_t found = 0;
      bool complete = true;
      for (long run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        auto result = logs::ReadLogWindow(*database, request);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        if (!result.ok()) {
          std::fprintf(stderr, "window: %s\n", result.error().c_str());
          return 1;
        }
        found = result->rows.size();
        complete = result->complete;
      }
      std::printf("  %-22s %s; %zu rows, %s\n", read.name, Summary(ms).c_str(), found,
                  complete ? "complete" : "more follow (or out of time)");
    }
    logs::LogFilter filter;
    filter.since = request.window.since();
    filter.until = request.window.until();
    std::vector<double> ms;
    size_t found = 0;
    bool complete = true;
    for (long run = 0; run < std::min(runs, 5L); ++run) {
      const auto start = std::chrono::steady_clock::now();
      auto result = logs::SearchLogs(*database, filter);
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
      if (!result.ok()) return 1;
      found = result->rows.size();
      complete = result->complete;
    }
    std::printf("  %-22s %s; %zu rows, %s\n", "newest-first search", Summary(ms).c_str(), found,
                complete ? "complete" : "stopped by its budget");
  }
  return 0;
}

int main(int argc, char** argv) {
  const std::string command = argc >= 2 ? argv[1] : "";
  if (command == "fill") return Fill(bench::ReadFlags(argc, argv));
  if (command == "pages") return Pages(bench::ReadFlags(argc, argv));
  if (command == "window") return Window(bench::ReadFlags(argc, argv));
  if (command == "viewers") return Viewers(bench::ReadFlags(argc, argv));
  if (command == "queries") return logbench::QueriesCommand(bench::ReadFlags(argc, argv));
  if (command == "report") return logbench::ReportCommand(bench::ReadFlags(argc, argv));
  if (command == "histogram") return logbench::HistogramCommand(bench::ReadFlags(argc, argv));
  if (command == "index-wait") return logbench::IndexWaitCommand(bench::ReadFlags(argc, argv));
  if (command == "index-lag") return logbench::IndexLagCommand(bench::ReadFlags(argc, argv));
  std::fprintf(stderr,
               "usage: logs_bench fill --file F --rows N\n"
               "       logs_bench pages --url http://127.0.0.1:PORT --runs R\n"
               "       logs_bench queries --url http://127.0.0.1:PORT --rows N --runs R "
               "[--kinds a,b] [--append FILE]\n"
               "       logs_bench report --rows N --from FILE [--kinds a,b]\n"
               "       logs_bench histogram --url http://127.0.0.1:PORT --rows N --runs R\n"
               "       logs_bench index-wait --url http://127.0.0.1:PORT --rows N [--timeout S]\n"
               "       logs_bench index-lag --url http://127.0.0.1:PORT --seconds S "
               "[--every-ms M]\n"
               "       logs_bench viewers --url http://127.0.0.1:PORT --viewers N --seconds S "
               "[--host H]\n");
  return 2;
}
