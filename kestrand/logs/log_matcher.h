// The filter applied to a row in memory, for the follow stream, which reads
// every new row once and hands each stream what its filter matches. It
// agrees exactly with FilterConditions in SQLite: the same byte comparisons,
// LIKE's ASCII-only case folding, and LIKE's view of a message as ending at
// its first NUL byte. Pure; any thread.
#pragma once

#include "kestrand/logs/log_filter.h"
#include "kestrand/logs/log_row.h"

namespace logs {

// True when `row` passes every field of `filter`, before and after included.
bool Matches(const LogFilter& filter, const LogRow& row);

}  // namespace logs
