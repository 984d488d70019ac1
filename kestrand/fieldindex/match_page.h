// What the match list asks of the match directory and what it answers: one
// page of summaries, newest first, with a cursor for the next, and the
// directory's state. PageOf pages a list held whole (tests).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kestrand/fieldindex/match_entry.h"

namespace fieldindex {

// What the match list shows of one match.
struct MatchSummary {
  MatchKey key;
  std::vector<FieldKey> fields;  // ascending
  std::string first;             // stored time text of its first row (in table order)
  std::string last;              // and of its last row
  int64_t reports = 0;           // rows with dir "R"
  int64_t rows = 0;              // all its rows
  int64_t last_rowid = 0;        // where its last row lies: the list's order
};

inline constexpr size_t kDefaultPageMatches = 100;
inline constexpr size_t kMaxPageMatches = 1000;

struct MatchPageQuery {
  size_t limit = kDefaultPageMatches;  // at least 1
  // Only matches whose last row lies below this rowid: the previous page's
  // `next`.
  std::optional<int64_t> before;
  std::optional<FieldKey> field;  // only matches played on this field
  std::optional<int64_t> round;   // only this round

  bool Admits(const MatchKey& key, int64_t last_rowid, std::span<const FieldKey> fields) const;
};

struct MatchPage {
  std::vector<MatchSummary> matches;
  // The cursor of the next page; nothing on the last one.
  std::optional<int64_t> next;
};

struct DirectoryState {
  bool ready = false;
  // While not ready: why the last build failed, or empty while it reads.
  std::string error;
  // While not ready: when to ask again.
  std::chrono::seconds retry_after{0};
  // The directory dropped identities to stay within its bounds.
  bool full = false;
  uint64_t dropped = 0;
};

// The page `query` asks for of `newest_first`, a whole list.
MatchPage PageOf(std::span<const MatchSummary> newest_first, const MatchPageQuery& query);

}  // namespace fieldindex
