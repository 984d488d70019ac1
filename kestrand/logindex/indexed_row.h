// A log row as the index takes it, read from the `logs` table, and its
// digest (what the index keeps to recognise the row later).
#pragma once

#include <cstdint>
#include <string>

#include "kestrand/db/statement.h"

namespace logindex {

struct IndexedRow {
  int64_t id = 0;         // the log's rowid
  std::string timestamp;  // as text, as the viewer compares it
  int64_t level = 0;
  std::string host;
  std::string app;
  std::string client;
  std::string message;
};

// Selects the IndexedRow columns of the log rows with rowid > ?1 and
// rowid <= ?2, in rowid order.
extern const char kSelectLogRowsSql[];
// The same columns of the one row with rowid ?1.
extern const char kSelectLogRowSql[];

// The row at the cursor of a statement of either text above.
IndexedRow ReadIndexedRow(const db::Statement& statement);

// A 64-bit FNV-1a digest of every field but the id.
int64_t RowDigest(const IndexedRow& row);

}  // namespace logindex
