// A real application log file for the viewer's tests: the table made by
// the consumer's own schema, a writer that inserts rows with the consumer's
// own statement, and the read-only connections the viewer reads through.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kestrand/applog/log_store.h"
#include "kestrand/applog/log_table.h"
#include "kestrand/db/database.h"
#include "kestrand/logs/log_row.h"
#include "testing/temp_dir.h"

namespace logs::testkit {

// A row with every field set from `n`, at level `level`.
inline LogRow SampleRow(int n, int64_t level = 6) {
  LogRow row;
  const std::string tag = std::to_string(n);
  row.timestamp = "2026-12-17 10:00:00." + std::string(3 - std::min<size_t>(3, tag.size()), '0') +
                  tag.substr(0, 3);
  row.host = "host-" + tag;
  row.app = "app";
  row.client = "client";
  row.level = level;
  row.logger = "logger";
  row.function = "function";
  row.file = "file.cpp";
  row.line = n;
  row.message = "message " + tag;
  return row;
}

class LogTable {
 public:
  LogTable() {
    path_ = dir_.File("app.log");
    writer_ = std::move(db::Database::Open(path_)).value();
    const kestrand::Status schema = kestrand::CreateLogSchema(*writer_);
    EXPECT_TRUE(schema.ok()) << schema.error();
    db::DatabaseOptions options;
    options.read_only = true;
    options.serialized = false;  // as the server opens it
    reader_ = std::move(db::Database::Open(path_, options)).value();
  }

  // Inserts `row` (its id is ignored) and returns its rowid.
  int64_t Insert(const LogRow& row) {
    db::Connection connection = std::move(writer_->Acquire()).value();
    return InsertOn(connection, row);
  }

  // Inserts SampleRow(first) .. SampleRow(first + count - 1) in one
  // transaction.
  void InsertSamples(int first, int count) {
    db::Connection connection = std::move(writer_->Acquire()).value();
    EXPECT_TRUE(connection.Exec("BEGIN").ok());
    for (int n = first; n < first + count; ++n) InsertOn(connection, SampleRow(n));
    EXPECT_TRUE(connection.Exec("COMMIT").ok());
  }

  db::Database& writer() { return *writer_; }
  db::Database& reader() { return *reader_; }
  const std::string& path() const { return path_; }

 private:
  int64_t InsertOn(db::Connection& connection, const LogRow& row) {
    db::Statement statement = std::move(connection.Prepare(kestrand::InsertLogRowSql())).value();
    const kestrand::Status bound = kestrand::BindLogRow(statement, row);
    EXPECT_TRUE(bound.ok()) << bound.error();
    const kestrand::Status run = statement.Run();
    EXPECT_TRUE(run.ok()) << run.error();
    return connection.LastInsertRowid();
  }

  testlib::TempDir dir_;
  std::string path_;
  std::unique_ptr<db::Database> writer_;
  std::unique_ptr<db::Database> reader_;
};

}  // namespace logs::testkit
