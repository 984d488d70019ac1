// The schema and statement texts run against a real SQLite file.
#include "kestrand/k4fieldlog/k4comm.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "kestrand/k4fieldlog/field_log_database.h"
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"
#include "testing/temp_dir.h"

namespace k4fieldlog {
namespace {

using testkit::SqliteK4comm;

// Compares line breaks too: SQLite keeps the words of a CREATE TABLE in the file, so even a change
// of spacing would show in new databases.
TEST(K4Schema, IsTheExactCreateStatement) {
  EXPECT_EQ(k4Schema,
            "CREATE TABLE IF NOT EXISTS k4comm (\n"
            "timestamp DATETIME NOT NULL,\n"
            "fieldset_id INTEGER NOT NULL,\n"
            "field_id INTEGER NOT NULL,\n"
            "match_round INTEGER NOT NULL,\n"
            "match_instance INTEGER NOT NULL,\n"
            "match_num INTEGER NOT NULL,\n"
            "dir TEXT NOT NULL,\n"
            "data BLOB NOT NULL\n"
            ");");
}

// SQLite stores the statement without IF NOT EXISTS and the closing semicolon but otherwise as
// written, so the expected text differs from k4Schema in just those two places.
TEST(K4Schema, CreateFieldLogSchemaStoresTheTableWordForWord) {
  testlib::TempDir dir;
  auto field_db = std::move(db::Database::Open(dir.File("k4.log"))).value();
  ASSERT_TRUE(CreateFieldLogSchema(*field_db).ok());
  kestrand::Result<db::Connection> c = field_db->Acquire();
  kestrand::Result<db::Statement> s =
      c->Prepare("SELECT sql FROM sqlite_master WHERE name = 'k4comm'");
  ASSERT_TRUE(s.ok()) << s.error();
  ASSERT_EQ(*s->Next(), db::Step::kRow);
  EXPECT_EQ(s->ColumnText(0),
            "CREATE TABLE k4comm (\ntimestamp DATETIME NOT NULL,\nfieldset_id INTEGER NOT NULL,\n"
            "field_id INTEGER NOT NULL,\nmatch_round INTEGER NOT NULL,\n"
            "match_instance INTEGER NOT NULL,\nmatch_num INTEGER NOT NULL,\ndir TEXT NOT NULL,\n"
            "data BLOB NOT NULL\n)");
}

TEST(K4Schema, CreatesTheColumnsAndKeepsRowsWhenRunAgain) {
  SqliteK4comm db;
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.path().c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  // table_info returns one row per column in table order: index 1 is the name, 2 the declared type
  // and 3 the NOT NULL flag.
  ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA table_info(k4comm)", -1, &stmt, nullptr), SQLITE_OK);
  std::vector<std::string> columns;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    columns.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))) +
                      " " + reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)) +
                      (sqlite3_column_int(stmt, 3) ? " NOT NULL" : ""));
  }
  // Finalize comes before close, because sqlite3_close refuses with SQLITE_BUSY while a statement
  // is still open.
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
  EXPECT_EQ(columns, (std::vector<std::string>{
                         "timestamp DATETIME NOT NULL", "fieldset_id INTEGER NOT NULL",
                         "field_id INTEGER NOT NULL", "match_round INTEGER NOT NULL",
                         "match_instance INTEGER NOT NULL", "match_num INTEGER NOT NULL",
                         "dir TEXT NOT NULL", "data BLOB NOT NULL"}));

  K4commRow row;
  row.timestamp = "2024-01-01 00:00:00.000";
  row.dir = "R";
  ASSERT_TRUE(db.Insert(row));
  // A second run must succeed on the existing table and leave the row just inserted in place.
  ASSERT_TRUE(db.Exec(std::string(k4Schema)));
  EXPECT_EQ(db.AllRows().size(), 1u);
}

// The insert's parameter order differs from the table's column order, so every integer here is
// different: two swapped parameters would show up as a wrong value in a named column.
TEST(InsertStatement, BindsEachMemberToItsColumn) {
  SqliteK4comm db;
  // The zero byte would cut the payload short if it were handled as a C string, and 0xFF is not
  // valid UTF-8, so this passes only if the bytes are stored by length.
  const std::vector<uint8_t> payload = {0, 1, 0xFF};
  K4commRow row;
  row.timestamp = "2024-05-06 07:08:09.010";
  row.dir = "\xC3\x88";
  row.fieldset_id = 11;
  row.field_id = 22;
  row.match_round = 33;
  row.match_instance = 44;
  row.match_num = 4660;
  row.data = payload;
  ASSERT_TRUE(db.Insert(row));
  K4commRow empty = row;
  // A default span has a null data pointer, which SQLite's blob binding turns into NULL, and the
  // NOT NULL column would refuse that. The row must arrive as a blob of length zero instead.
  empty.data = {};
  ASSERT_TRUE(db.Insert(empty));

  const std::vector<testkit::StoredRow> rows = db.AllRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].timestamp, "2024-05-06 07:08:09.010");
  EXPECT_EQ(rows[0].dir, "\xC3\x88");
  EXPECT_EQ(rows[0].fieldset_id, 11);
  EXPECT_EQ(rows[0].field_id, 22);
  EXPECT_EQ(rows[0].match_round, 33);
  EXPECT_EQ(rows[0].match_instance, 44);
  EXPECT_EQ(rows[0].match_num, 4660);
  EXPECT_EQ(rows[0].data, payload);
  EXPECT_EQ(rows[1].data_type, "blob");
  EXPECT_TRUE(rows[1].data.empty());
}

TEST(ExportAndDumpStatements, SelectTheirMatchInInsertionOrder) {
  SqliteK4comm db;
  // One byte marks each row in the results. The spans below point at these locals, so they have to
  // live through the inserts.
  const uint8_t a = 'a', b = 'b', c = 'c', d = 'd', e = 'e';
  struct Stored {
    int64_t round, instance, num;
    const char* dir;
    const uint8_t* byte;
  };
  const Stored stored[] = {
      {1, 1, 1, "R", &a},  // match 1-1-1, report
      {1, 1, 1, "T", &b},  // match 1-1-1, other direction
      {2, 1, 7, "R", &c},  // another match
      {1, 1, 2, "R", &d}, {1, 1, 1, "R", &e},
  };
  for (const Stored& s : stored) {
    K4commRow row;
    row.timestamp = "2024-01-01 00:00:00.000";
    row.dir = s.dir;
    row.match_round = s.round;
    row.match_instance = s.instance;
    row.match_num = s.num;
    row.data = std::span<const uint8_t>(s.byte, 1);
    ASSERT_TRUE(db.Insert(row));
  }
  // Of the five rows, b fails on direction and c and d on the match, which leaves a and e in the
  // order they were inserted.
  const testkit::Collected<ExportRow> exported = testkit::CollectExport(db, MatchKey{1, 1, 1});
  ASSERT_TRUE(exported.result.ok()) << exported.result.error();
  ASSERT_EQ(exported.rows.size(), 2u);
  EXPECT_EQ(exported.rows[0].data, std::vector<uint8_t>{'a'});
  EXPECT_EQ(exported.rows[1].data, std::vector<uint8_t>{'e'});

  // The dump has no direction condition, so b stays in: a, b, e.
  const testkit::Collected<DumpRow> dumped = testkit::CollectDump(db);
  ASSERT_TRUE(dumped.result.ok()) << dumped.result.error();
  ASSERT_EQ(dumped.rows.size(), 3u);
  EXPECT_EQ(dumped.rows[0].dir, "R");
  EXPECT_EQ(dumped.rows[1].dir, "T");
  EXPECT_EQ(dumped.rows[2].data, std::vector<uint8_t>{'e'});
}

}  // namespace
}  // namespace k4fieldlog
