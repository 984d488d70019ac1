// The sentence above the log viewer's rows that says how many rows match
// its filter: "2,013 rows match", "1 row matches", "No rows match", or
// "At least 10,000 rows match" when counting stopped at a bound. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace logs {

// `count` with a comma between each group of three digits ("2,013").
std::string GroupThousands(int64_t count);

// The sentence for `matched` rows; `at_least` when it is a lower bound.
std::string MatchCountText(int64_t matched, bool at_least);

}  // namespace logs
