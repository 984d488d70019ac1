// A real SQLite file holding the k4comm table, for tests: created with
// k4Schema, filled with the insert statement, read back through the
// server's own row source (DatabaseRowSource) as a MatchRowSource. One
// thread at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kestrand/db/database.h"
#include "kestrand/k4fieldlog/database_rows.h"
#include "kestrand/k4fieldlog/k4comm.h"
#include "kestrand/k4fieldlog/matchquery.h"
#include "kestrand/k4fieldlog/stored_row_listener.h"

namespace k4fieldlog::testkit {

// One stored row, as SQLite holds it.
struct StoredRow : K4commRowOf<std::vector<uint8_t>> {
  std::string data_type;  // typeof(data): "blob" expected, never "null"
};

class SqliteK4comm : public MatchRowSource {
 public:
  // A new database file in the test's temporary folder, with the schema run;
  // reads go through windows of `window` rowids.
  explicit SqliteK4comm(int64_t window = kRowWindow);
  ~SqliteK4comm() override;

  // Runs kInsertStatement with `row`'s members bound in order; false on failure.
  bool Insert(const K4commRow& row);
  bool Insert(const OwnedK4commRow& row);
  // Runs a statement without parameters; false on failure.
  bool Exec(const std::string& sql);
  // Every row, in insertion order.
  std::vector<StoredRow> AllRows();

  kestrand::Status ReadExportRows(const MatchKey& match, const ExportChunk& chunk) override;
  kestrand::Status ReadDumpRows(const DumpChunk& chunk) override;

  const std::string& path() const { return path_; }
  // The server's handle of the same file.
  db::Database& database() { return *database_; }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<db::Database> database_;
  std::unique_ptr<DatabaseRowSource> rows_;
};

// Every row a source hands over, how the read ended, and in how many chunks.
template <typename Row>
struct Collected {
  std::vector<Row> rows;
  kestrand::Status result;
  size_t chunks = 0;
};

// Hands `listener` the row `row` stored as `rowid`, as the receiver does:
// with its report decoded.
void RecordStored(StoredRowListener& listener, int64_t rowid, const OwnedK4commRow& row);

Collected<ExportRow> CollectExport(MatchRowSource& source, const MatchKey& match);
Collected<DumpRow> CollectDump(MatchRowSource& source);

}  // namespace k4fieldlog::testkit
