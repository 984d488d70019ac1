/*
 * Reads log rows into structs and reduces each to a 64-bit digest. Both SELECT texts share one
 * column list, whose order ReadIndexedRow relies on by position.
 */
#include "kestrand/logindex/indexed_row.h"

#include <string_view>

namespace logindex {
namespace {

constexpr uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;

// Mixing the length in after the bytes keeps field borders apart: "ab", "c" goes in as ab2c1, but
// "a", "bc" as a1bc2.
void Mix(uint64_t& digest, std::string_view bytes) {
  for (const char c : bytes) {
    digest ^= static_cast<unsigned char>(c);
    digest *= kFnvPrime;
  }
  // A separator that no field's length can fake: the length itself.
  const std::string length = std::to_string(bytes.size());
  for (const char c : length) {
    digest ^= static_cast<unsigned char>(c);
    digest *= kFnvPrime;
  }
}

}  // namespace

#define KESTRAN_INDEXED_COLUMNS \
  "rowid, CAST(timestamp AS TEXT), level, host, app, client, message FROM logs "
const char kSelectLogRowsSql[] =
    "SELECT " KESTRAN_INDEXED_COLUMNS "WHERE rowid > ?1 AND rowid <= ?2 ORDER BY rowid";
const char kSelectLogRowSql[] = "SELECT " KESTRAN_INDEXED_COLUMNS "WHERE rowid = ?1";
#undef KESTRAN_INDEXED_COLUMNS

IndexedRow ReadIndexedRow(const db::Statement& statement) {
  IndexedRow row;
  row.id = statement.ColumnInt64(0);
  row.timestamp = std::string(statement.ColumnText(1));
  row.level = statement.ColumnInt64(2);
  row.host = std::string(statement.ColumnText(3));
  row.app = std::string(statement.ColumnText(4));
  row.client = std::string(statement.ColumnText(5));
  row.message = std::string(statement.ColumnText(6));
  return row;
}

// Digests are stored in index files, so changing the field order or the mixing makes existing
// indexes fail their check. The cast is there because SQLite integers are signed; large digests
// turn negative.
int64_t RowDigest(const IndexedRow& row) {
  uint64_t digest = kFnvOffset;
  Mix(digest, row.timestamp);
  Mix(digest, std::to_string(row.level));
  Mix(digest, row.host);
  Mix(digest, row.app);
  Mix(digest, row.client);
  Mix(digest, row.message);
  return static_cast<int64_t>(digest);
}

}  // namespace logindex
