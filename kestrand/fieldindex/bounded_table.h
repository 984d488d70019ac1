// What keeps both indexes within their memory bounds: past a limit an index
// drops down to seven eighths of it (so the selection runs once per many
// new identities), the identities with the fewest rows first (a flood's
// one-datagram identities before a tournament's matches), and remembers
// them in DroppedMatches so their later rows stay out. Also the one
// estimate of a string's heap bytes that both indexes' sizes use.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrand/fieldindex/dropped_matches.h"
#include "kestrand/fieldindex/field_log_names.h"

namespace fieldindex {

// Past a limit an index drops down to this share of it.
inline constexpr size_t kDropToEighths = 7;
inline constexpr size_t kEighths = 8;

// What an index keeps of `limit` once it has dropped.
constexpr size_t KeepAfterDrop(size_t limit) { return limit / kEighths * kDropToEighths; }

// An identity that may be dropped, and what orders it.
struct DropCandidate {
  int64_t rows = 0;        // fewest first
  int64_t last_rowid = 0;  // then the longest unseen
  MatchKey key;
};

// The candidates in the order to drop them. With `only_excess` (only the
// count of identities is past what the index keeps) just the `excess`
// fewest, in no order, picked in linear time: this runs on the receiver's
// thread. Otherwise all of them, sorted, for a caller that drops until its
// other measures fit too.
std::vector<DropCandidate> DropOrder(std::vector<DropCandidate> candidates, size_t excess,
                                     bool only_excess);

// Bytes `text` holds on the heap: nothing while it fits in the string.
size_t StringHeapBytes(const std::string& text);

}  // namespace fieldindex
