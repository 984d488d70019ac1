#include "kestrand/logs/log_histogram.h"

#include <algorithm>
#include <array>
#include <map>

#include "kestrand/base/log_time.h"
#include "kestrand/base/stored_time.h"
#include "kestrand/logs/index_query.h"
#include "kestrand/logs/log_scan.h"
#include "kestrand/logs/log_window.h"

namespace logs {
namespace {

using kestrand::Result;
using kestrand::Status;

constexpr int64_t kSecond = 1000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;
// Bucket lengths a person reads at a glance.
constexpr std::array<int64_t, 14> kBucketLengths = {
    kSecond,      5 * kSecond,  10 * kSecond, 30 * kSecond, kMinute,   5 * kMinute, 10 * kMinute,
    15 * kMinute, 30 * kMinute, kHour,        3 * kHour,    6 * kHour, 12 * kHour,  kDay};
// Distinct seconds kept while counting; past this, minutes.
constexpr size_t kMaxKeys = 100000;

// `value` modulo `length`, never negative (times before 1970 are).
int64_t Modulo(int64_t value, int64_t length) {
  const int64_t rest = value % length;
  return rest < 0 ? rest + length : rest;
}

Status Unavailable(const std::string& why) {
  return Status::Error("log histogram: " + why, kHistogramUnavailable);
}

// A time prefix's first and last millisecond ("2026-12-17 10" is 10:00:00.000
// to 10:59:59.999), as stored times.
std::string PadSince(const std::string& since) {
  const std::string zero = "0000-01-01 00:00:00.000";
  return since + zero.substr(std::min(since.size(), zero.size()));
}

std::optional<int64_t> Millis(std::string_view stored) {
  if (stored < kFirstRealTime) return std::nullopt;
  const std::optional<logtime::StoredTime> time = logtime::ParseStoredTime(stored);
  if (!time) return std::nullopt;
  return logtime::WallClockMillis(*time);
}

}  // namespace

Result<LogHistogram> DrawLogHistogram(db::Database& log, logindex::LogIndex* index,
                                      const LogFilter& filter, const SearchLimits& limits) {
  const SearchClock::time_point start = limits.now();
  if (index == nullptr) return Unavailable("no search index");
  if (!IndexServes(filter)) {
    return Unavailable("q needs at least 3 characters for the histogram");
  }
  const logindex::IndexView view = index->View();
  if (view.database == nullptr) return Unavailable("the search index is not open yet");

  Result<db::Connection> connection = log.Acquire();
  if (!connection.ok()) return ReadError("connect", connection.error());
  Result<int64_t> newest = ReadInteger(*connection, "SELECT max(rowid) FROM logs");
  if (!newest.ok()) return newest.status();
  LogHistogram histogram;
  const int64_t last = *newest == kNoRowid ? 0 : *newest;
  const int64_t covered = std::min(view.covered_to, last);
  histogram.unindexed_rows = last - covered;

  Result<db::Connection> index_connection = view.database->Acquire();
  if (!index_connection.ok()) return index_connection.status();
  Result<IndexQuery> query = IndexQuery::New(*index_connection, filter, covered + 1);
  if (!query.ok()) return query.status();

  // Rows per second (or per minute, past kMaxKeys seconds) of stored time.
  std::map<int64_t, int64_t> per_key;
  int64_t key_ms = kSecond;
  Result<bool> seen_all = query->ForEachTime(*connection, RowidSpan{0, covered + 1}, limits, start,
                                             [&](std::string_view stored) {
                                               const std::optional<int64_t> millis = Millis(stored);
                                               if (!millis) return true;
                                               ++per_key[*millis - Modulo(*millis, key_ms)];
                                               if (per_key.size() > kMaxKeys && key_ms == kSecond) {
                                                 std::map<int64_t, int64_t> minutes;
                                                 for (const auto& [at, rows] : per_key) {
                                                   minutes[at - Modulo(at, kMinute)] += rows;
                                                 }
                                                 per_key.swap(minutes);
                                                 key_ms = kMinute;
                                               }
                                               return true;
                                             });
  if (!seen_all.ok()) return seen_all.status();
  histogram.complete = *seen_all;

  // The range: the filter's ends where it gives them, else the rows'.
  std::optional<int64_t> since_bound;
  if (!filter.since.empty()) since_bound = Millis(PadSince(filter.since));
  std::optional<int64_t> until_bound;
  if (!filter.until.empty()) {
    const std::optional<int64_t> after = Millis(PadSince(UntilBound(filter.until)));
    if (after) until_bound = *after - 1;
  }
  if (!per_key.empty()) {
    if (!since_bound) since_bound = per_key.begin()->first;
    if (!until_bound) until_bound = per_key.rbegin()->first + key_ms - 1;
  }
  if (!since_bound || !until_bound || *until_bound < *since_bound) return histogram;
  const int64_t first = *since_bound;
  const int64_t final = *until_bound;
  histogram.since = logtime::FormatWallClock(first);
  histogram.until = logtime::FormatWallClock(final);

  const int64_t span = final - first + 1;
  histogram.bucket_ms = kBucketLengths.back();
  for (const int64_t length : kBucketLengths) {
    if (length >= key_ms && span / length < static_cast<int64_t>(kMaxBuckets)) {
      histogram.bucket_ms = length;
      break;
    }
  }
  const int64_t length = histogram.bucket_ms;
  const int64_t first_bucket = first - Modulo(first, length);
  const int64_t buckets = (final - first_bucket) / length + 1;
  histogram.starts.resize(static_cast<size_t>(buckets));
  histogram.counts.assign(static_cast<size_t>(buckets), 0);
  for (int64_t i = 0; i < buckets; ++i) {
    histogram.starts[static_cast<size_t>(i)] = first_bucket + i * length;
  }
  for (const auto& [at, rows] : per_key) {
    if (at + key_ms - 1 < first || at > final) continue;
    const int64_t bucket = (std::max(at, first) - first_bucket) / length;
    if (bucket >= 0 && bucket < buckets) histogram.counts[static_cast<size_t>(bucket)] += rows;
  }
  return histogram;
}

}  // namespace logs
