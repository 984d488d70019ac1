// The stored time texts: local time as "YYYY-MM-DD HH:MM:SS.mmm" in the
// DATETIME columns of both databases.
#pragma once

#include <chrono>
#include <string>

namespace logtime {

// Local time with milliseconds truncated, every part zero-padded.
std::string Format(std::chrono::system_clock::time_point when);

// The current time, formatted.
std::string Now();

}  // namespace logtime
