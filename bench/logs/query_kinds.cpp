/*
 * Builds the list of page queries and works out the right answer to each without asking a server.
 * A kind pairs the query text to send with a predicate over rowids taken from the fill plan; its
 * word, host, level and time fields, where set, restate the filter for checks on a row's columns.
 * PickQueryKinds narrows the list by name, and ExpectedAnswer runs a kind's predicate over the
 * plan's rowids.
 */
#include "bench/logs/query_kinds.h"

#include <sstream>

namespace logbench {

std::vector<QueryKind> AllQueryKinds(const FillPlan& plan) {
  // The predicates keep this pointer, so the plan must outlive the kinds returned here and their
  // copies.
  const FillPlan* p = &plan;
  constexpr int kOneHost = 4;
  std::vector<QueryKind> kinds;
  kinds.push_back({.name = "newest", .query = "", .matches = [](int64_t) { return true; }});
  kinds.push_back({.name = "host",
                   .query = std::string("host=") + kHosts[kOneHost],
                   .matches = [p](int64_t id) { return p->Host(id) == kOneHost; },
                   .host = kHosts[kOneHost]});
  kinds.push_back({.name = "level",
                   .query = "level=3",
                   .matches = [p](int64_t id) { return p->Severe(id); },
                   .max_level = 3});
  kinds.push_back({.name = "needle",
                   .query = std::string("q=") + kNeedleWord,
                   .matches = [p](int64_t id) { return p->Needle(id); },
                   .word = kNeedleWord});
  kinds.push_back({.name = "rare",
                   .query = std::string("q=") + kRareWord,
                   .matches = [p](int64_t id) { return p->Rare(id); },
                   .word = kRareWord});
  kinds.push_back(
      {.name = "nowhere", .query = "q=found-nowhere", .matches = [](int64_t) { return false; }});
  kinds.push_back({.name = "level+text",
                   .query = std::string("level=3&q=") + kWatchdogWord,
                   .matches = [p](int64_t id) { return p->Severe(id) && p->Watchdog(id); },
                   .word = kWatchdogWord,
                   .max_level = 3});
  // The query names minutes while the range is half-open: the end is 43,200,000 + 3,600,000 =
  // 46,800,000 ms, so a row at 12:59:59.999 matches and one at 13:00:00.000 does not.
  kinds.push_back({.name = "hour",
                   .query = "since=2026-12-17%2012:00&until=2026-12-17%2012:59",
                   .matches =
                       [p](int64_t id) {
                         const int64_t at = p->StoredMillis(id);
                         return at >= kNoonMillis && at < kNoonMillis + 3600000;
                       },
                   .since_millis = kNoonMillis,
                   .until_millis = kNoonMillis + 3600000,
                   .by_time = true});
  return kinds;
}

std::vector<QueryKind> PickQueryKinds(const FillPlan& plan, const std::string& names,
                                      std::string& unknown) {
  std::vector<QueryKind> all = AllQueryKinds(plan);
  if (names.empty()) return all;
  std::vector<QueryKind> picked;
  // Kinds come back in the order of the names, and a name given twice is picked twice.
  std::istringstream list(names);
  std::string name;
  while (std::getline(list, name, ',')) {
    bool found = false;
    for (const QueryKind& kind : all) {
      if (kind.name == name) {
        picked.push_back(kind);
        found = true;
      }
    }
    if (!found) {
      unknown = name;
      return {};
    }
  }
  return picked;
}

Answer ExpectedAnswer(const FillPlan& plan, const QueryKind& kind, size_t page) {
  Answer answer;
  for (int64_t id = plan.rows(); id >= 1; --id) {
    if (!kind.matches(id)) continue;
    // Counted whether or not the page is full, so the walk goes on down to rowid 1.
    ++answer.total;
    if (answer.newest.size() < page) answer.newest.push_back(id);
  }
  return answer;
}

}  // namespace logbench
