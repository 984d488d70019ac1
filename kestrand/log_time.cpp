/*
 * Turns a clock reading into local time text by splitting it into whole seconds for the calendar
 * and a millisecond rest.
 */
#include "kestrand/log_time.h"

#include <cstdio>
#include <ctime>

namespace logtime {

std::string Format(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since_epoch = when.time_since_epoch();
  // floor, not truncation toward zero: times before 1970 keep a 0..999 fraction.
  const auto secs = floor<seconds>(since_epoch);
  // 1.5 ms before the epoch floors to second -1 and leaves 998.5 ms, cut to 998.
  const auto millis = duration_cast<milliseconds>(since_epoch - secs).count();
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm local{};
  // Fills the caller's struct, so threads share no buffer.
  localtime_r(&t, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return text;
}

std::string Now() { return Format(std::chrono::system_clock::now()); }

}  // namespace logtime
