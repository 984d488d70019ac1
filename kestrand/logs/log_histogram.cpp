#include "kestrand/logs/log_histogram.h"

#include <algorithm>
#include <array>
#include <map>

#include "kestrand/base/log_time.h"
#include "kestrand/base/stored_time.h"
#include "kestrand/logindex/minute_rows.h"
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

// Lays out the buckets of [first, final]: the shortest round length, not
// shorter than `finest`, that needs at most kMaxBuckets of them.
void LayOutBuckets(LogHistogram& histogram, int64_t first, int64_t final, int64_t finest) {
  histogram.since = logtime::FormatWallClock(first);
  histogram.until = logtime::FormatWallClock(final);
  const int64_t span = final - first + 1;
  histogram.bucket_ms = kBucketLengths.back();
  for (const int64_t length : kBucketLengths) {
    if (length >= finest && span / length < static_cast<int64_t>(kMaxBuckets)) {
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
}

// The last millisecond a time prefix covers ("2026-12" ends with
// 2026-12-31 23:59:59.999): its start plus one of its last unit, less one.
std::optional<int64_t> LastMillisOf(const std::string& prefix) {
  std::optional<logtime::StoredTime> time = logtime::ParseStoredTime(PadSince(prefix));
  if (!time || prefix < kFirstRealTime.substr(0, prefix.size())) return std::nullopt;
  constexpr size_t kYearLength = 4, kMonthLength = 7, kDayLength = 10, kHourLength = 13,
                   kMinuteLength = 16, kSecondLength = 19;
  int64_t unit = 1;
  switch (prefix.size()) {
    case kYearLength:
      ++time->year;
      break;
    case kMonthLength:
      if (++time->month > 12) {
        time->month = 1;
        ++time->year;
      }
      break;
    case kDayLength:
      unit = kDay;
      break;
    case kHourLength:
      unit = kHour;
      break;
    case kMinuteLength:
      unit = kMinute;
      break;
    case kSecondLength:
      unit = kSecond;
      break;
    default:
      break;
  }
  const bool calendar = prefix.size() == kYearLength || prefix.size() == kMonthLength;
  return logtime::WallClockMillis(*time) + (calendar ? 0 : unit) - 1;
}

// The filter's own ends, as milliseconds; `until` of its whole prefix.
std::pair<std::optional<int64_t>, std::optional<int64_t>> FilterEnds(const LogFilter& filter) {
  std::optional<int64_t> since;
  if (!filter.since.empty()) since = Millis(PadSince(filter.since));
  std::optional<int64_t> until;
  if (!filter.until.empty()) until = LastMillisOf(filter.until);
  return {since, until};
}

// Without a text every row the index finds passes: each bucket is one
// count over the time index.
Status CountByBucket(IndexQuery& query, RowidSpan span, const LogFilter& filter,
                     const SearchLimits& limits, SearchClock::time_point start,
                     LogHistogram& histogram) {
  auto [since, until] = FilterEnds(filter);
  if (!since || !until) {
    Result<std::optional<std::pair<std::string, std::string>>> ends =
        query.TimeEnds(span, kFirstRealTime);
    if (!ends.ok()) return ends.status();
    if (!*ends) return Status();
    if (!since) since = Millis((*ends)->first);
    if (!until) until = Millis((*ends)->second);
  }
  if (!since || !until || *until < *since) return Status();
  LayOutBuckets(histogram, *since, *until, kSecond);
  for (size_t i = 0; i < histogram.starts.size(); ++i) {
    if (OutOfBudget(limits, start)) {
      histogram.complete = false;
      break;
    }
    const int64_t from = std::max(histogram.starts[i], *since);
    const int64_t to = std::min(histogram.starts[i] + histogram.bucket_ms, *until + 1);
    Result<int64_t> rows =
        query.CountTimes(span, logtime::FormatWallClock(from), logtime::FormatWallClock(to));
    if (!rows.ok()) return rows.status();
    histogram.counts[i] = *rows;
  }
  return Status();
}

// The whole log, or whole minutes of it: the index's rows per minute,
// gathered into buckets of a minute or more.
bool CountsByMinute(const LogFilter& filter) {
  const bool whole_minutes = filter.since.size() <= logindex::kMinuteLength &&
                             filter.until.size() <= logindex::kMinuteLength;
  return whole_minutes && !filter.max_level && filter.host.empty() && filter.app.empty() &&
         filter.client.empty() && filter.text.empty();
}

Status CountByMinute(IndexQuery& query, const LogFilter& filter, LogHistogram& histogram) {
  auto [since, until] = FilterEnds(filter);
  // An `until` before every real time leaves no row a bucket.
  if (!filter.until.empty() && !until) return Status();
  const std::string first =
      since ? logtime::FormatWallClock(*since).substr(0, logindex::kMinuteLength) : "";
  const std::string last =
      until ? logtime::FormatWallClock(*until).substr(0, logindex::kMinuteLength) : "";
  Result<std::vector<std::pair<std::string, int64_t>>> minutes =
      query.MinuteRows(first, last.empty() && !first.empty() ? "9999" : last);
  if (!minutes.ok()) return minutes.status();
  std::vector<std::pair<int64_t, int64_t>> at;  // each minute's start, its rows
  for (const auto& [minute, rows] : *minutes) {
    if (const std::optional<int64_t> millis = Millis(minute + ":00.000"))
      at.emplace_back(*millis, rows);
  }
  if (!at.empty()) {
    if (!since) since = at.front().first;
    if (!until) until = at.back().first + kMinute - 1;
  }
  if (!since || !until || *until < *since) return Status();
  LayOutBuckets(histogram, *since, *until, kMinute);
  const int64_t first_bucket = histogram.starts.front();
  const auto buckets = static_cast<int64_t>(histogram.starts.size());
  for (const auto& [start, rows] : at) {
    const int64_t bucket = (start - first_bucket) / histogram.bucket_ms;
    if (bucket >= 0 && bucket < buckets) histogram.counts[static_cast<size_t>(bucket)] += rows;
  }
  return Status();
}

// Row by row (with a text each candidate is checked against the log): the
// rows that pass are counted per second (or per minute, past kMaxKeys
// seconds), then gathered into buckets.
Status CountByRow(IndexQuery& query, db::Connection& log, RowidSpan span, const LogFilter& filter,
                  const SearchLimits& limits, SearchClock::time_point start,
                  LogHistogram& histogram) {
  std::map<int64_t, int64_t> per_key;
  int64_t key_ms = kSecond;
  Result<bool> seen_all = query.ForEachTime(log, span, limits, start, [&](std::string_view stored) {
    const std::optional<int64_t> millis = Millis(stored);
    if (!millis) return true;
    ++per_key[*millis - Modulo(*millis, key_ms)];
    if (per_key.size() > kMaxKeys && key_ms == kSecond) {
      std::map<int64_t, int64_t> minutes;
      for (const auto& [at, rows] : per_key) minutes[at - Modulo(at, kMinute)] += rows;
      per_key.swap(minutes);
      key_ms = kMinute;
    }
    return true;
  });
  if (!seen_all.ok()) return seen_all.status();
  histogram.complete = *seen_all;

  auto [since, until] = FilterEnds(filter);
  if (!per_key.empty()) {
    if (!since) since = per_key.begin()->first;
    if (!until) until = per_key.rbegin()->first + key_ms - 1;
  }
  if (!since || !until || *until < *since) return Status();
  const int64_t first = *since;
  const int64_t final = *until;
  LayOutBuckets(histogram, first, final, key_ms);
  const int64_t first_bucket = histogram.starts.front();
  const auto buckets = static_cast<int64_t>(histogram.starts.size());
  for (const auto& [at, rows] : per_key) {
    if (at + key_ms - 1 < first || at > final) continue;
    const int64_t bucket = (std::max(at, first) - first_bucket) / histogram.bucket_ms;
    if (bucket >= 0 && bucket < buckets) histogram.counts[static_cast<size_t>(bucket)] += rows;
  }
  return Status();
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
  const RowidSpan span{0, covered + 1};
  // Few rows, or a text whose rows are checked one by one anyway, are
  // counted row by row; many rows bucket by bucket through the time index.
  Status counted;
  if (CountsByMinute(filter)) {
    counted = CountByMinute(*query, filter, histogram);
  } else if (filter.text.empty() && !query->small_drive()) {
    counted = CountByBucket(*query, span, filter, limits, start, histogram);
  } else {
    counted = CountByRow(*query, *connection, span, filter, limits, start, histogram);
  }
  if (!counted.ok()) return counted;
  return histogram;
}

}  // namespace logs
