// The rows of the match data export and the dump, read from the field log
// database through its connection pool.
//
// A match may hold many rows (a reused match number collects rows across
// events), so the rows are read in windows of consecutive rowids, each by a
// statement of its own that is reset, ending its read transaction, before
// its rows are handed on. Memory stays bounded by one window, and the
// receiver's commits find a gap between any two windows. Rowids follow the
// order of insertion (the table has no key), so the windows yield the rows
// in the order the whole statement would. The read ends at the largest rowid
// stored when it began: rows stored meanwhile belong to a later export.
#pragma once

#include <cstdint>

#include "kestrand/db/database.h"
#include "kestrand/k4fieldlog/match_key.h"
#include "kestrand/k4fieldlog/row_stretches.h"
#include "kestrand/k4fieldlog/row_source.h"

namespace k4fieldlog {

// With an index of row stretches (the match directory), only the stretches
// of rowids that hold the match are read (the same rows in the same order,
// found without reading the rest); without one, or while it does not know,
// the whole table.
//
// Rowids one statement covers: about 2 MB of stored rows.
inline constexpr int64_t kRowWindow = 8192;

// Threads: request threads, several at once; every read leases a connection
// of its own from the pool. Holds no state of its own besides its settings.
class DatabaseRowSource : public MatchRowSource {
 public:
  // `database` and `directory` (may be null) must outlive the source.
  explicit DatabaseRowSource(db::Database& database, const RowStretches* directory = nullptr,
                             int64_t window = kRowWindow)
      : database_(database), directory_(directory), window_(window > 0 ? window : 1) {}

  kestrand::Status ReadExportRows(const MatchKey& match, const ExportChunk& chunk) override;
  kestrand::Status ReadDumpRows(const DumpChunk& chunk) override;

 private:
  db::Database& database_;
  const RowStretches* const directory_;
  const int64_t window_;
};

}  // namespace k4fieldlog
