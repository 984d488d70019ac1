// The kinds of first page the viewer is asked for, over a filled log
// (log_rows.h), each with its exact answer worked out from the fill's plan:
// which rows match, newest first, and how many in all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/logs/log_rows.h"

namespace logbench {

struct QueryKind {
  std::string name{};   // short, for the report and --kinds
  std::string query{};  // the query text, encoded; empty for none
  // The rows it matches, by rowid (false for every row when the stored
  // time decides and `in_time` is set).
  std::function<bool(int64_t rowid)> matches{};
  // A word every row found must hold (empty: none to check).
  std::string word{};
  // The host every row found must have (empty: any).
  std::string host{};
  // The level every row found must be at or below (-1: any).
  int64_t max_level = -1;
  // [since, until) in milliseconds from the day's start when the kind
  // filters by stored time.
  int64_t since_millis = 0;
  int64_t until_millis = 0;
  bool by_time = false;
};

// The hour in the middle of the day the time kind asks for: 12:00 to 12:59.
inline constexpr int64_t kNoonMillis = 12 * 3600 * 1000;

// newest, host, level, needle (1 in 1,000), rare (20 rows), nowhere (no
// row), level+text (level=3&q=watchdog), hour (since/until of 12:00-12:59).
std::vector<QueryKind> AllQueryKinds(const FillPlan& plan);

// The kinds named in `names` ("a,b,c"; empty for all); an unknown name
// gives none and sets `unknown`.
std::vector<QueryKind> PickQueryKinds(const FillPlan& plan, const std::string& names,
                                      std::string& unknown);

// The exact answer of a kind: the newest `page` rowids it matches, newest
// first, and how many rows it matches in all.
struct Answer {
  std::vector<int64_t> newest;
  int64_t total = 0;
};
Answer ExpectedAnswer(const FillPlan& plan, const QueryKind& kind, size_t page);

}  // namespace logbench
