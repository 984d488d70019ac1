// Reading a stored DATETIME text back for the CSV outputs.
#pragma once

#include <string>
#include <string_view>

namespace k4fieldlog {

// Printed for a stored text that cannot be read as a time.
inline constexpr std::string_view kZeroTimeText = "0001-01-01 00:00:00";

// The stored time as "YYYY-MM-DD HH:MM:SS": the same wall-clock digits as
// stored (no time zone conversion), the fraction of the second dropped, not
// rounded. Reads the forms SQLite keeps in DATETIME columns: "YYYY-MM-DD",
// then optionally " " or "T", "HH:MM", optionally ":SS" and a fraction of one
// or more digits and a "+HH:MM"/"-HH:MM" offset; a trailing "Z" is ignored. Anything
// else (or an impossible date or time) gives kZeroTimeText.
std::string StoredTimeText(std::string_view stored);

}  // namespace k4fieldlog
