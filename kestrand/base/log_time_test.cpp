/*
 * Checks the time texts against fixed strings, each test in a time zone of its own choice. A guard
 * object switches the zone and restores the earlier one when the test ends. The zone belongs to
 * the whole process, so tests that use the guard must not overlap in one process.
 */
#include "kestrand/base/log_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

namespace logtime {
namespace {

// Sets the process's time zone for one test.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv returned. An unset TZ is
    // remembered apart from an empty one.
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    // localtime_r is not required to look at TZ again by itself.
    tzset();
  }
  ~TimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(LogTimeTest, FormatsLocalTimeWithTruncatedMilliseconds) {
  TimeZone utc("UTC0");
  // The last case is the first second of year 10000, where the year grows to five digits.
  struct Case {
    int64_t seconds, nanos;
    const char* text;
  } cases[] = {
      {0, 500000000, "1970-01-01 00:00:00.500"},
      {1, 999900000, "1970-01-01 00:00:01.999"},
      {-1, 0, "1969-12-31 23:59:59.000"},
      {1700000000, 123456789, "2023-11-14 22:13:20.123"},
      {253402300800, 0, "10000-01-01 00:00:00.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatUnix(c.seconds, c.nanos), c.text);
}

TEST(LogTimeTest, UsesTheLocalZone) {
  // POSIX zone strings count westward, so -2 means two hours ahead of UTC.
  TimeZone plus_two("XST-2");
  EXPECT_EQ(FormatUnix(0, 0), "1970-01-01 02:00:00.000");
  EXPECT_EQ(Format(std::chrono::system_clock::time_point(std::chrono::milliseconds(1500))),
            "1970-01-01 02:00:01.500");
}

TEST(LogTimeTest, HandlesTheWholeInt64Range) {
  TimeZone utc("UTC0");
  // Far beyond what struct tm holds: written in UTC from the day count.
  EXPECT_EQ(FormatUnix(std::numeric_limits<int64_t>::max(), 0), "292277026596-12-04 15:30:07.000");
  EXPECT_EQ(FormatUnix(std::numeric_limits<int64_t>::min(), 0), "-292277022657-01-27 08:29:52.000");
}

TEST(LogTimeTest, WallClockTextIgnoresTheLocalZone) {
  // In this zone local time would show 01:00 for 0 milliseconds, so any use of it would fail the
  // first case.
  TimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
  const struct {
    int64_t millis;
    const char* text;
  } cases[] = {
      {0, "1970-01-01 00:00:00.000"},
      {-1, "1969-12-31 23:59:59.999"},
      {1798113599999, "2026-12-24 11:59:59.999"},
      // The day after a leap day.
      {1709251200250, "2024-03-01 00:00:00.250"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatWallClock(c.millis), c.text) << c.millis;
}

}  // namespace
}  // namespace logtime
