/*
 * Formats offsets within a match as clock text and measures the time between two stored times.
 */
#include "kestrand/matches/match_time.h"

#include <cinttypes>
#include <cstdio>

#include "kestrand/base/stored_time.h"

namespace matches {
namespace {

constexpr int64_t kMillisPerTenth = 100;
constexpr int64_t kMillisPerSecond = 1000;
constexpr int64_t kSecondsPerMinute = 60;

}  // namespace

std::string MatchTimeText(int64_t millis) {
  // Cutting to tenths first keeps the parts consistent: 83456 ms is 834 tenths, so 83 seconds and
  // 4 tenths, "1:23.4".
  const int64_t tenths = millis > 0 ? millis / kMillisPerTenth : 0;
  const int64_t seconds = tenths / 10;
  // Ample: even the largest int64_t gives only 15 digits of minutes.
  char text[48];
  std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ".%" PRId64,
                seconds / kSecondsPerMinute, seconds % kSecondsPerMinute, tenths % 10);
  return text;
}

std::string MatchClockText(int64_t millis) {
  const int64_t seconds = millis > 0 ? millis / kMillisPerSecond : 0;
  char text[48];
  std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64, seconds / kSecondsPerMinute,
                seconds % kSecondsPerMinute);
  return text;
}

std::optional<int64_t> StoredMillisBetween(std::string_view first, std::string_view last) {
  const std::optional<logtime::StoredTime> from = logtime::ParseStoredTime(first);
  const std::optional<logtime::StoredTime> to = logtime::ParseStoredTime(last);
  if (!from || !to) return std::nullopt;
  // Signed: the result is negative when `last` is the earlier time.
  return logtime::WallClockMillis(*to) - logtime::WallClockMillis(*from);
}

}  // namespace matches
