#include "kestrand/matches/match_time.h"

#include <cinttypes>
#include <cstdio>

#include "kestrand/k4fieldlog/stored_time.h"

namespace matches {
namespace {

constexpr int64_t kMillisPerTenth = 100;
constexpr int64_t kMillisPerSecond = 1000;
constexpr int64_t kSecondsPerMinute = 60;

}  // namespace

std::string MatchTimeText(int64_t millis) {
  const int64_t tenths = millis > 0 ? millis / kMillisPerTenth : 0;
  const int64_t seconds = tenths / 10;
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
  const std::optional<k4fieldlog::StoredTime> from = k4fieldlog::ParseStoredTime(first);
  const std::optional<k4fieldlog::StoredTime> to = k4fieldlog::ParseStoredTime(last);
  if (!from || !to) return std::nullopt;
  return k4fieldlog::WallClockMillis(*to) - k4fieldlog::WallClockMillis(*from);
}

}  // namespace matches
