/*
 * Splits a count of seconds into calendar fields and prints them in one fixed layout. Local times
 * take their fields from the C library and fall back to the calendar arithmetic here when it
 * fails. Wall-clock texts use that arithmetic directly, so the time zone never touches them.
 */
#include "kestrand/base/log_time.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace logtime {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kNanosPerMilli = 1000000;

struct CivilTime {
  int64_t year;
  int month, day, hour, minute, second;
};

// Division rounds toward zero in C++, so 1 is taken off when there is a remainder and the signs
// differ: -1 by 1000 gives -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// UTC date from days since 1970-01-01 (H. Hinnant's civil_from_days),
// carried out in 64-bit arithmetic for any day count.
CivilTime CivilFromUnix(int64_t seconds) {
  const int64_t days = FloorDiv(seconds, kSecondsPerDay);
  int64_t rest = seconds % kSecondsPerDay;  // no product: days * 86400 may overflow
  // The remainder has the sign of `seconds`: -1 becomes 86399, which is 23:59:59 of the day
  // before.
  if (rest < 0) rest += kSecondsPerDay;
  // Years run from 1 March here, which puts the leap day last. Day 0 gives z 719468, era 4, doe
  // 135080, yoe 369, doy 306 and mp 10, hence 1 January. January and February belong to the year
  // that began the March before, so 369 + 1600 gets 1 added and becomes 1970.
  const int64_t z = days + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year,
          month,
          day,
          static_cast<int>(rest / 3600),
          static_cast<int>(rest / 60 % 60),
          static_cast<int>(rest % 60)};
}

// "YYYY-MM-DD HH:MM:SS.mmm" of `civil` (a minus sign before year 0).
std::string Text(const CivilTime& civil, int64_t millis) {
  char year[32];
  if (civil.year < 0) {
    // The sign is written apart so that the padding counts digits only: year -5 gives "-0005",
    // where %04 on -5 would give "-005".
    std::snprintf(year, sizeof year, "-%04" PRId64, -civil.year);
  } else {
    std::snprintf(year, sizeof year, "%04" PRId64, civil.year);
  }
  char text[96];
  std::snprintf(text, sizeof text, "%s-%02d-%02d %02d:%02d:%02d.%03d", year, civil.month, civil.day,
                civil.hour, civil.minute, civil.second, static_cast<int>(millis));
  return text;
}

}  // namespace

std::string FormatUnix(int64_t seconds, int64_t nanos) {
  CivilTime civil{};
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) != nullptr) {
    // Widened before 1900 is added, as the sum may not fit an int.
    civil = {static_cast<int64_t>(local.tm_year) + 1900,
             local.tm_mon + 1,
             local.tm_mday,
             local.tm_hour,
             local.tm_min,
             local.tm_sec};
  } else {
    civil = CivilFromUnix(seconds);
  }
  return Text(civil, nanos / kNanosPerMilli);
}

std::string Format(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(when.time_since_epoch());
  // floor, not truncation toward zero: times before 1970 keep a 0..999 fraction.
  const auto secs = floor<seconds>(since_epoch);
  return FormatUnix(secs.count(), (since_epoch - secs).count());
}

std::string FormatWallClock(int64_t millis) {
  constexpr int64_t kMillisPerSecond = 1000;
  const int64_t seconds = FloorDiv(millis, kMillisPerSecond);
  return Text(CivilFromUnix(seconds), millis - seconds * kMillisPerSecond);
}

std::string Now() { return Format(std::chrono::system_clock::now()); }

}  // namespace logtime
