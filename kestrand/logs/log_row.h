// One row of the application log table as the viewer reads it (the table
// and its row belong to the application log: kestrand/applog/log_table.h),
// and the names of the syslog levels the senders use.
#pragma once

#include <cstdint>
#include <string>

#include "kestrand/applog/log_table.h"

namespace logs {

using LogRow = kestrand::StoredLogRow;

// Levels up to this one (emerg, alert, crit, err) are shown highlighted.
inline constexpr int64_t kHighlightedLevel = 3;
inline constexpr int64_t kMaxLevel = 7;

// "emerg" .. "debug" for 0..7; any other stored number as its decimal text.
std::string LevelName(int64_t level);

}  // namespace logs
