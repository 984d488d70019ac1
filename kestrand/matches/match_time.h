// Times within a match as the match pages show them: minutes and seconds
// from the match's first report. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace matches {

// "m:ss.s": 83456 ms gives "1:23.4" (tenths cut, not rounded); minutes
// grow past 59 ("75:00.0"); a negative time reads "0:00.0".
std::string MatchTimeText(int64_t millis);

// "m:ss": whole seconds, cut; a negative time reads "0:00".
std::string MatchClockText(int64_t millis);

// Milliseconds from `first` to `last`, two stored time texts; nothing when
// either cannot be read as a time.
std::optional<int64_t> StoredMillisBetween(std::string_view first, std::string_view last);

}  // namespace matches
