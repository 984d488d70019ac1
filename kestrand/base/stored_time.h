// Reading a stored DATETIME text back (log_time.h writes them): for the CSV
// outputs, and as a count of milliseconds for the match pages' time axis.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace logtime {

// Printed for a stored text that cannot be read as a time.
inline constexpr std::string_view kZeroTimeText = "0001-01-01 00:00:00";

// The stored time as "YYYY-MM-DD HH:MM:SS": the same wall-clock digits as
// stored (no time zone conversion), the fraction of the second dropped, not
// rounded. Reads the forms SQLite keeps in DATETIME columns: "YYYY-MM-DD",
// then optionally " " or "T", "HH:MM", optionally ":SS" and a fraction of one
// or more digits and a "+HH:MM"/"-HH:MM" offset; a trailing "Z" is ignored. Anything
// else (or an impossible date or time) gives kZeroTimeText.
std::string StoredTimeText(std::string_view stored);

// A stored time's wall-clock digits, as StoredTimeText reads them.
struct StoredTime {
  int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int millis = 0;  // the fraction's first three digits (missing ones read 0)
  bool operator==(const StoredTime&) const = default;
};

// The digits of a text StoredTimeText can read; nothing for one it cannot.
std::optional<StoredTime> ParseStoredTime(std::string_view stored);

// Milliseconds from 1970-01-01 00:00:00 to `time`, counting its digits as
// if they were UTC: differences between two stored times of one match,
// without the machine's time zone.
int64_t WallClockMillis(const StoredTime& time);

}  // namespace logtime
