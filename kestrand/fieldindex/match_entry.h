// What the match directory keeps of one match identity: where its rows lie
// (the first rowid, then the gaps to each later one as varints, about one
// byte a row), its fields, the stored times of its first and last rows and
// its counts. The directory's locks guard every entry; these functions lock
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kestrand/fieldindex/field_log_names.h"

namespace fieldindex {

// One stored row, as the directory needs it.
struct MatchRow {
  int64_t rowid = 0;
  MatchKey key;
  FieldKey field_key = 0;
  bool report = false;  // dir "R"
  std::string_view timestamp;
};

struct MatchEntry {
  int64_t first_rowid = 0;
  int64_t last_rowid = 0;
  std::vector<uint8_t> deltas;   // varint gaps from first_rowid on, one per later row
  std::vector<FieldKey> fields;  // ascending
  std::string first_time;
  std::string last_time;
  int64_t reports = 0;
  int64_t rows = 0;

  // Adds a row of this match; a rowid held already counts once.
  void Add(const MatchRow& row);
  // Adds `later`'s rows, which were read or recorded apart from these.
  void Merge(MatchEntry&& later);
  // Whether Add(row with `rowid`) only appends to the deltas.
  bool AppendsAt(int64_t rowid) const { return rows == 0 || rowid > last_rowid; }
  // The stretches of rowids up to `last_rowid` that hold every row, rowids
  // up to `gap` apart sharing one.
  std::vector<RowidStretch> Stretches(int64_t last_rowid, uint64_t gap) const;
  // Bytes on the heap, about.
  size_t HeapBytes() const;
};

}  // namespace fieldindex
