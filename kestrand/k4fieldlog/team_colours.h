// The team colours of the field status page, which the match pages show
// too: one definition for both.
#pragma once

#include <string_view>

namespace k4fieldlog {

inline constexpr std::string_view kRedTeamColour = "#CC0000";   // teams 0 and 1
inline constexpr std::string_view kBlueTeamColour = "#0000CC";  // teams 2 and 3

}  // namespace k4fieldlog
