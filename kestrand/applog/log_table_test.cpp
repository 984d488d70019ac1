// The logs table's texts stay what files already hold, and a row comes back
// from the file as it went in.
#include "kestrand/applog/log_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kestrand/db/database.h"
#include "testing/temp_dir.h"

namespace kestrand {
namespace {

// SQLite keeps the CREATE text in every existing file; the viewer and the
// consumer must agree on the column order.
TEST(LogTableTest, TextsAreByteForByteThoseOfExistingFiles) {
  EXPECT_EQ(LogTableSchemaSql(),
            "CREATE TABLE IF NOT EXISTS logs (\n"
            "\ttimestamp DATETIME NOT NULL,\n"
            "\thost TEXT NOT NULL,\n"
            "\tapp TEXT NOT NULL,\n"
            "\tclient TEXT NOT NULL,\n"
            "\tlevel INTEGER NOT NULL,\n"
            "\tlogger TEXT NOT NULL,\n"
            "\tfunction TEXT NOT NULL,\n"
            "\tfile TEXT NOT NULL,\n"
            "\tline INTEGER NOT NULL,\n"
            "\tmessage TEXT NOT NULL\n"
            ");");
  EXPECT_EQ(InsertLogRowSql(),
            "INSERT INTO logs (timestamp, host, app, client, level, logger, function, file, line, "
            "message) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  EXPECT_EQ(LogRowColumns(),
            "rowid, timestamp, host, app, client, level, logger, function, file, line, message");
}

// Every column distinct, so a column bound or read in the wrong place shows.
TEST(LogTableTest, ARowComesBackAsItWentIn) {
  testlib::TempDir dir;
  std::unique_ptr<db::Database> database =
      std::move(db::Database::Open(dir.File("app.log"))).value();
  ASSERT_TRUE(database->Exec(LogTableSchemaSql()).ok());
  Result<db::Connection> connection = database->Acquire();
  ASSERT_TRUE(connection.ok()) << connection.error();

  StoredLogRow row;
  row.timestamp = "2026-12-17 10:00:00.123";
  row.host = "field-pc";
  row.app = "scorer";
  row.client = "c7";
  row.level = 3;
  row.logger = "net";
  row.function = "Send";
  row.file = "send.cpp";
  row.line = 42;
  row.message = "lost link";
  for (int i = 0; i < 2; ++i) {
    Result<db::Statement> insert = connection->Prepare(InsertLogRowSql());
    ASSERT_TRUE(insert.ok()) << insert.error();
    const Status bound = BindLogRow(*insert, row);
    ASSERT_TRUE(bound.ok()) << bound.error();
    ASSERT_TRUE(insert->Run().ok());
    row.line += 1;
  }

  Result<db::Statement> read = connection->Prepare(
      "SELECT " + LogRowColumns() + ", typeof(level) || typeof(line) FROM logs ORDER BY rowid");
  ASSERT_TRUE(read.ok()) << read.error();
  for (const int64_t line : {42, 43}) {
    ASSERT_EQ(*read->Next(), db::Step::kRow);
    StoredLogRow expected = row;
    expected.id = line - 41;
    expected.line = line;
    EXPECT_EQ(ReadLogRow(*read), expected);
    EXPECT_EQ(read->ColumnText(static_cast<int>(kLogColumns.size()) + 1), "integerinteger");
  }
  EXPECT_EQ(*read->Next(), db::Step::kDone);
}

}  // namespace
}  // namespace kestrand
