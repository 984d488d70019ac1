/*
 * Implements benchmark commands that check and time a log server's queries and histograms, and
 * watch its index being built or falling behind. Each command reads its flags, polls or queries
 * through one PageClient, and prints a summary built from sorted samples. The query and histogram
 * commands first work out the expected answers from the row count, so replies can be judged as
 * well as timed. The return value is an exit code: 2 for unusable flags, 1 for a failed run, 0
 * when done, and 3 when the server keeps no index.
 */
#include "bench/logs/query_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/logs/index_watch.h"
#include "bench/logs/query_kinds.h"
#include "bench/logs/query_runs.h"
#include "kestrand/logs/log_filter.h"

namespace logbench {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock keeps the result right when the system time is changed during a run.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The plan and the kinds a command asks for, with their answers; false
// (after saying why) when the flags do not name them.
struct Setup {
  // Only a starting value: ReadSetup replaces it once --rows has been checked.
  FillPlan plan{kFewestRows};
  std::vector<QueryKind> kinds;
  // Parallel to kinds: answers[k] is what kinds[k] should return.
  std::vector<Answer> answers;
};

bool ReadSetup(const char* command, bench::Flags& flags, Setup& setup) {
  const long rows = bench::Flag(flags, "--rows", 0);
  // A missing --rows reads as 0 and is refused here too.
  if (rows < kFewestRows) {
    std::fprintf(stderr, "%s: want --rows N (the filled log's rows, at least %lld), got %ld\n",
                 command, static_cast<long long>(kFewestRows), rows);
    return false;
  }
  setup.plan = FillPlan(rows);
  std::string unknown;
  setup.kinds = PickQueryKinds(setup.plan, flags["--kinds"], unknown);
  // An empty list is the sign of failure; the message then names the kinds that this plan does
  // offer.
  if (setup.kinds.empty()) {
    std::fprintf(stderr, "%s: no query kind \"%s\"; the kinds:", command, unknown.c_str());
    for (const QueryKind& kind : AllQueryKinds(setup.plan)) {
      std::fprintf(stderr, " %s", kind.name.c_str());
    }
    std::fprintf(stderr, "\n");
    return false;
  }
  // Answers are computed before the first request, so this work never falls between timed runs.
  for (const QueryKind& kind : setup.kinds) {
    setup.answers.push_back(ExpectedAnswer(setup.plan, kind, logs::kDefaultPageRows));
  }
  return true;
}

// Prints its own message on failure, so a caller that gets 0 only has to return.
uint16_t PortFlag(const char* command, bench::Flags& flags) {
  const uint16_t port = PortOf(flags["--url"]);
  if (port == 0) {
    std::fprintf(stderr, "%s: want --url http://127.0.0.1:PORT, got \"%s\"\n", command,
                 flags["--url"].c_str());
  }
  return port;
}

}  // namespace

int QueriesCommand(bench::Flags flags) {
  Setup setup;
  const uint16_t port = PortFlag("queries", flags);
  const long runs = bench::Flag(flags, "--runs", 30);
  // The port is tested first, so a bad URL ends the command before ReadSetup can print a second
  // complaint.
  if (port == 0 || !ReadSetup("queries", flags, setup) || runs <= 0) return 2;
  const std::string append = flags["--append"];
  PageClient client(port);
  std::vector<RunSample> samples;
  // Kinds already reported as wrong, so that 30 runs of a wrong kind give one message and not 30.
  std::set<std::string> said_wrong;
  // One round asks each kind once. Rounds spread a passing load on the machine over the kinds
  // instead of charging it all to one. A query that fails ends the command, while wrong rows are
  // only reported and the sample is still kept.
  const auto run_all = [&](bool keep) {
    for (size_t k = 0; k < setup.kinds.size(); ++k) {
      RunSample sample;
      std::string error;
      if (!RunQuery(client, setup.kinds[k], setup.answers[k], sample, error)) {
        std::fprintf(stderr, "queries: %s\n", error.c_str());
        return false;
      }
      // The insert succeeds only the first time for a kind. A kind found wrong in the warming
      // round is therefore not reported again in the timed ones.
      if (sample.wrong && said_wrong.insert(sample.kind).second) {
        std::fprintf(stderr, "queries: wrong rows: %s\n", error.c_str());
      }
      if (keep) samples.push_back(sample);
    }
    return true;
  };
  // In a file the runs come one per start of the server, each the first
  // request after it: no warming. Otherwise once each, untimed, to fill the
  // page cache and open the connection.
  if (append.empty() && !run_all(false)) return 1;
  // Samples end up ordered by round: 3 kinds and 30 runs give 90 of them, with the kinds taking
  // turns.
  for (long run = 0; run < runs; ++run) {
    if (!run_all(true)) return 1;
  }
  if (append.empty()) {
    PrintQueryReport(setup.kinds, setup.answers, samples);
    return 0;
  }
  // Opened only after the last run has succeeded, so a failed command adds nothing to the file.
  // Append mode keeps the samples of earlier starts.
  std::FILE* file = std::fopen(append.c_str(), "a");
  if (file == nullptr) {
    std::fprintf(stderr, "queries: cannot append to %s\n", append.c_str());
    return 1;
  }
  for (const RunSample& sample : samples) WriteSample(file, sample);
  std::fclose(file);
  return 0;
}

// Needs no server: the samples come from the --from file, but the answers are computed again from
// the flags. --rows must therefore be that of the log the samples were taken from.
int ReportCommand(bench::Flags flags) {
  Setup setup;
  if (!ReadSetup("report", flags, setup)) return 2;
  std::string error;
  const std::vector<RunSample> samples = ReadSamples(flags["--from"], error);
  if (!error.empty()) {
    std::fprintf(stderr, "report: %s\n", error.c_str());
    return 1;
  }
  PrintQueryReport(setup.kinds, setup.answers, samples);
  return 0;
}

int HistogramCommand(bench::Flags flags) {
  Setup setup;
  const uint16_t port = PortFlag("histogram", flags);
  const long runs = bench::Flag(flags, "--runs", 30);
  if (port == 0 || !ReadSetup("histogram", flags, setup) || runs <= 0) return 2;
  PageClient client(port);
  std::vector<std::vector<HistogramSample>> samples(setup.kinds.size());
  // Makes runs + 1 rounds, with the kinds taking turns within each.
  for (long run = -1; run < runs; ++run) {  // run -1 warms, untimed
    for (size_t k = 0; k < setup.kinds.size(); ++k) {
      HistogramSample sample;
      std::string error;
      if (!RunHistogram(client, setup.kinds[k], setup.answers[k], sample, error)) {
        std::fprintf(stderr, "histogram: %s\n", error.c_str());
        return 1;
      }
      if (sample.wrong && (run == -1 || !samples[k].back().wrong)) {
        std::fprintf(stderr, "histogram: %s\n", error.c_str());
      }
      if (run >= 0) samples[k].push_back(sample);
    }
  }
  for (size_t k = 0; k < setup.kinds.size(); ++k) {
    std::vector<double> ms, load;
    int wrong = 0, unfinished = 0;
    for (const HistogramSample& s : samples[k]) {
      ms.push_back(s.ms);
      load.push_back(s.load);
      wrong += s.wrong ? 1 : 0;
      unfinished += s.complete ? 0 : 1;
    }
    // Percentile needs sorted input, and sorting the loads makes front and back the lowest and
    // highest.
    std::sort(ms.begin(), ms.end());
    std::sort(load.begin(), load.end());
    // There is a last sample because runs is above 0 and each kept round adds one per kind.
    // Buckets, counted and unindexed rows are printed from this run alone, while the wrong and
    // unfinished counts cover all kept runs.
    const HistogramSample& last = samples[k].back();
    // The strings built inside the argument list live until printf returns, so their c_str()
    // pointers stay valid for the call. With the default 30 runs, p99 and max are the same sample.
    std::printf(
        "%-10s %2zu runs: ms p50 %.1f p99 %.1f max %.1f; %zu buckets, %lld rows counted of %lld, "
        "%lld unindexed; load %.1f-%.1f%s%s\n",
        setup.kinds[k].name.c_str(), ms.size(), Percentile(ms, 0.5), Percentile(ms, 0.99),
        Percentile(ms, 1.0), last.buckets, static_cast<long long>(last.counted),
        static_cast<long long>(setup.answers[k].total), static_cast<long long>(last.unindexed),
        load.front(), load.back(),
        unfinished ? (" stopped by the budget in " + std::to_string(unfinished) + " runs").c_str()
                   : "",
        wrong ? (" WRONG counts in " + std::to_string(wrong) + " runs").c_str() : "");
  }
  return 0;
}

// Polls until the index has caught up, and reports how long that took from the start of this
// command, including any wait for the server to answer.
int IndexWaitCommand(bench::Flags flags) {
  const auto start = Clock::now();
  const uint16_t port = PortFlag("index-wait", flags);
  // The default of -1 stands for a missing flag, as 0 is an accepted row count.
  const long rows = bench::Flag(flags, "--rows", -1);
  const long timeout = bench::Flag(flags, "--timeout", 1800);
  // Rows still arriving: no lag is enough.
  const bool any_rows = bench::Flag(flags, "--any-rows", 0) != 0;
  if (port == 0 || rows < 0) return 2;
  PageClient client(port);
  std::string error;
  std::optional<IndexState> state;
  std::vector<double> loads;
  int64_t most_lag = 0;
  std::optional<Clock::time_point> answered_at;
  for (;;) {
    state = ReadIndexState(client, error);
    // Not answering yet (connection refused) is a start still going on; the
    // metrics are registered once the start is over, so only answers
    // without the index for a while mean a server that keeps none.
    if (!state && error.find("no kestrand_log_index") != std::string::npos) {
      // This branch depends on the wording of the error from ReadIndexState. If that text changed,
      // a server without an index would be waited for until the timeout. The time is set once, at
      // the first such answer, and the 5 seconds count from there.
      if (!answered_at) answered_at = Clock::now();
      if (SecondsSince(*answered_at) > 5) {
        std::printf("no index: %s\n", error.c_str());
        return 3;
      }
    }
    if (state) {
      most_lag = std::max(most_lag, state->lag_rows);
      loads.push_back(LoadAverage());
      // No lag alone does not end the wait: with --rows 1000, a state of 400 rows and lag 0 is
      // polled again unless --any-rows is set.
      if (state->lag_rows == 0 && (state->rows == rows || any_rows)) break;
    }
    // Tested after the state, so an index found complete on the last poll still counts as built.
    if (SecondsSince(start) > static_cast<double>(timeout)) {
      std::printf("index not built in %ld s: %s\n", timeout,
                  state ? ("rows " + std::to_string(state->rows) + ", lag " +
                           std::to_string(state->lag_rows))
                              .c_str()
                        : error.c_str());
      return 1;
    }
    // The pause between polls also limits the precision: the printed build time can be about 100
    // ms too long.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The break above is the only way here, so state is set and loads has at least one entry.
  std::sort(loads.begin(), loads.end());
  std::printf(
      "index built: %lld rows in %.1f s (most lag seen %lld rows), %.1f MiB "
      "(kestrand_log_index_bytes %lld); load %.1f-%.1f\n",
      static_cast<long long>(state->rows), SecondsSince(start), static_cast<long long>(most_lag),
      static_cast<double>(state->bytes) / (1 << 20), static_cast<long long>(state->bytes),
      loads.front(), loads.back());
  return 0;
}

// Unlike index-wait, a single failed read ends this command, since the server is expected to be up
// already.
int IndexLagCommand(bench::Flags flags) {
  const uint16_t port = PortFlag("index-lag", flags);
  const long seconds = bench::Flag(flags, "--seconds", 30);
  const long every_ms = bench::Flag(flags, "--every-ms", 100);
  if (port == 0 || seconds <= 0 || every_ms <= 0) return 2;
  PageClient client(port);
  std::vector<double> lags, loads;
  std::optional<IndexState> first, last;
  const auto start = Clock::now();
  auto next = start;
  while (SecondsSince(start) < static_cast<double>(seconds)) {
    std::string error;
    const std::optional<IndexState> state = ReadIndexState(client, error);
    if (!state) {
      std::fprintf(stderr, "index-lag: %s\n", error.c_str());
      return 1;
    }
    // The first and last states give the growth of the index over the whole watch; sorting the
    // lags later loses their order in time.
    if (!first) first = state;
    last = state;
    lags.push_back(static_cast<double>(state->lag_rows));
    loads.push_back(LoadAverage());
    // The next time is counted from the schedule and not from now, so request time does not
    // stretch the interval: at 100 ms, a request of 30 ms leaves about 70 ms of sleep. After a
    // slow request the time may already have passed, and the loop goes on at once to catch up.
    next += std::chrono::milliseconds(every_ms);
    std::this_thread::sleep_until(next);
  }
  std::sort(lags.begin(), lags.end());
  std::sort(loads.begin(), loads.end());
  std::printf(
      "index lag over %zu samples every %ld ms: median %.0f rows, p99 %.0f, max %.0f; index rows "
      "%lld -> %lld, %.1f MiB; load %.1f-%.1f\n",
      lags.size(), every_ms, Percentile(lags, 0.5), Percentile(lags, 0.99), Percentile(lags, 1.0),
      static_cast<long long>(first->rows), static_cast<long long>(last->rows),
      static_cast<double>(last->bytes) / (1 << 20), loads.front(), loads.back());
  return 0;
}

}  // namespace logbench
