// The stored time texts: local time as "YYYY-MM-DD HH:MM:SS.mmm" in the
// DATETIME columns of both databases and on the console.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace logtime {

// Local time with milliseconds truncated, every part zero-padded.
std::string Format(std::chrono::system_clock::time_point when);

// The same for `seconds` since the Unix epoch plus `nanos` (0 to 999,999,999).
// Covers the whole int64 range: a year beyond what the C library handles is
// written in UTC, with as many digits as it needs (a minus sign before year 0).
std::string FormatUnix(int64_t seconds, int64_t nanos);

// The text whose digits, read as UTC, lie `millis` milliseconds after
// 1970-01-01 00:00:00: wall-clock arithmetic on stored times, without the
// machine's time zone (the inverse of reading a stored text's digits as
// UTC).
std::string FormatWallClock(int64_t millis);

// The current time, formatted.
std::string Now();

}  // namespace logtime
