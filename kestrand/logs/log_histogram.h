// The viewer's histogram: how many rows pass a filter in each stretch of
// stored time, so a person sees when it happened. It is drawn from the
// search index alone, so it never holds up the rows: the rows not yet
// indexed are left out and counted as such.
//
// The range is `since`..`until` where the filter gives them, else the
// first to the last time of the rows that pass. It is cut into at most
// kMaxBuckets buckets of a round length (a second up to a day). Rows
// without a real time (year 0001) or with a time that is not a date fall
// in no bucket.
//
// Threads: any thread; it blocks on the databases (handler threads).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/logindex/log_index.h"
#include "kestrand/logs/log_filter.h"
#include "kestrand/logs/log_search.h"

namespace logs {

inline constexpr size_t kMaxBuckets = 120;

struct LogHistogram {
  std::string since;  // "YYYY-MM-DD HH:MM:SS.mmm", the range's ends (inclusive)
  std::string until;
  int64_t bucket_ms = 0;
  // Each bucket's start (the stored time's digits read as UTC, in ms) and
  // rows, from the first bucket of the range to its last.
  std::vector<int64_t> starts;
  std::vector<int64_t> counts;
  int64_t unindexed_rows = 0;  // committed log rows the index does not hold yet
  bool complete = true;        // false when the budget ended the count
};

// Why a histogram cannot be drawn yet: the index is not open, or it cannot
// serve the filter (a `q` of fewer than three characters).
inline constexpr kestrand::ErrorKind kHistogramUnavailable = kestrand::ErrorKind::kBusy;
// The Retry-After of that answer.
inline constexpr int kHistogramRetrySeconds = 5;

// The error names what failed; its kind is kHistogramUnavailable when the
// index cannot answer (yet).
kestrand::Result<LogHistogram> DrawLogHistogram(db::Database& log, logindex::LogIndex* index,
                                                const LogFilter& filter,
                                                const SearchLimits& limits);

}  // namespace logs
