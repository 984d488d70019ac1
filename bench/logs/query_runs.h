// One viewer asking for the first page of each query kind (query_kinds.h):
// the requests it takes, following `next` while a search comes back
// unfinished, their time, and whether the rows found are the right ones.
// Samples can be kept in a file, a line a run, so runs made across
// restarts of the server (each on a cold page cache) report together.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/logs/page_client.h"
#include "bench/logs/query_kinds.h"

namespace logbench {

// Requests one run follows at most: a whole-table search on a server
// without an index takes tens of 250-ms budgets, a cold one more.
inline constexpr int kMaxFollowedRequests = 400;

struct RunSample {
  std::string kind{};
  int requests = 0;
  double total_ms = 0;
  double first_ms = 0;
  size_t rows = 0;  // of the page's rows found
  bool capped = false;
  bool wrong = false;
  std::optional<int64_t> matched{};  // from the last request
  std::string matched_at_least{};    // from the last request; empty: none
  double load = 0;                   // the 1-minute load average after the run
};

// Runs `kind` once: the first page, `next` followed until the page holds
// its rows (`answer.newest`) or a request says complete. `sample.wrong`
// (with `error`) when a row found is not the answer's; false only when a
// request failed.
bool RunQuery(PageClient& client, const QueryKind& kind, const Answer& answer, RunSample& sample,
              std::string& error);

// The histogram of `kind`'s filter: its time, and `error` when its counts
// do not add up to the rows the kind matches (on an index that covers the
// log, counted to the end). False only when the request failed.
struct HistogramSample {
  double ms = 0;
  int64_t counted = 0;
  int64_t unindexed = 0;
  size_t buckets = 0;
  bool complete = true;  // false when the server's budget ended the count
  bool wrong = false;
  double load = 0;
};
bool RunHistogram(PageClient& client, const QueryKind& kind, const Answer& answer,
                  HistogramSample& sample, std::string& error);

// The 1-minute load average.
double LoadAverage();

void WriteSample(std::FILE* file, const RunSample& sample);
std::vector<RunSample> ReadSamples(const std::string& path, std::string& error);

// A line per kind, in the order of `kinds`: requests, total and first
// request times, rows, matched, load.
void PrintQueryReport(const std::vector<QueryKind>& kinds, const std::vector<Answer>& answers,
                      const std::vector<RunSample>& samples);

}  // namespace logbench
