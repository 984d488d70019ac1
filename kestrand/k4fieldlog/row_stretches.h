// Where a match's rows lie, as the export asks for them: an index over the
// stored rows (the match directory) answers, the export reads only those
// stretches, and the field log knows the index only through this.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kestrand/k4fieldlog/match_key.h"

namespace k4fieldlog {

// Threads: called from request threads, several at once.
class RowStretches {
 public:
  virtual ~RowStretches() = default;
  // The stretches of rowids up to `last_rowid` that hold every row of
  // `key`, in ascending order; rows of other matches may lie inside them.
  // Empty when the match has no rows; nothing when the answer is not known
  // (then the whole table is read).
  virtual std::optional<std::vector<RowidStretch>> Stretches(const MatchKey& key,
                                                             int64_t last_rowid) const = 0;
};

}  // namespace k4fieldlog
