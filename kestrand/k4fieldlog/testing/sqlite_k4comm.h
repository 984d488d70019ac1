// A real SQLite file holding the k4comm table, for tests: created with
// k4Schema, filled with the insert statement, read back with the export and
// dump statements as a MatchRowSource. One thread at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kestrand/k4fieldlog/k4comm.h"
#include "kestrand/k4fieldlog/matchquery.h"

namespace k4fieldlog::testkit {

// One stored row, as SQLite holds it.
struct StoredRow {
  std::string timestamp;
  std::string dir;
  int64_t fieldset_id = 0, field_id = 0, match_round = 0, match_instance = 0, match_num = 0;
  std::vector<uint8_t> data;
  std::string data_type;  // typeof(data): "blob" expected, never "null"
};

class SqliteK4comm : public MatchRowSource {
 public:
  // A new database file in the test's temporary folder, with the schema run.
  SqliteK4comm();
  ~SqliteK4comm() override;

  // Runs kInsertStatement with `row`'s members bound in order; false on failure.
  bool Insert(const K4commRow& row);
  // Runs a statement without parameters; false on failure.
  bool Exec(const std::string& sql);
  // Every row, in insertion order.
  std::vector<StoredRow> AllRows();

  ExportRows ReadExportRows(const MatchID& match) override;
  DumpRows ReadDumpRows() override;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

}  // namespace k4fieldlog::testkit
