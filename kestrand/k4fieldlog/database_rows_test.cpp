/*
 * Runs the export and dump reads against a real SQLite table and checks which rows arrive, in what
 * order and in how many chunks. Several tests act from inside the chunk callback, between two
 * windows, where the source must hold no lock and must keep to the end rowid it took at the start.
 * Rows carry a one-letter payload, so an expected result reads as a list of letters.
 */
#include "kestrand/k4fieldlog/database_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"

namespace k4fieldlog {
namespace {

using testkit::CollectDump;
using testkit::CollectExport;

// A k4comm file read through windows of two rowids, so every read spans
// several windows.
class DatabaseRowsTest : public ::testing::Test {
 protected:
  static constexpr int64_t kWindow = 2;

  // Stores a row whose one-byte payload names it.
  void Store(uint8_t name, const char* dir = "R", int64_t num = 1) {
    const uint8_t payload[] = {name};
    K4commRow row;
    row.timestamp = "2024-05-06 12:00:00.000";
    row.dir = dir;
    row.match_round = 1;
    row.match_instance = 1;
    row.match_num = num;
    row.data = payload;
    // ASSERT_TRUE returns from Store alone, so after a failed insert the test is marked failed but
    // its body runs on.
    ASSERT_TRUE(db_.Insert(row));
  }

  static std::vector<uint8_t> Names(const std::vector<ExportRow>& rows) {
    std::vector<uint8_t> names;
    // at(0) throws on an empty payload, so this suits only rows that carry a name byte.
    for (const ExportRow& row : rows) names.push_back(row.data.at(0));
    return names;
  }

  testkit::SqliteK4comm db_{kWindow};
  // With no directory each read takes the whole-table path, where gaps are skipped by looking up
  // the next stored rowid.
  DatabaseRowSource source_{db_.database(), nullptr, kWindow};
};

TEST_F(DatabaseRowsTest, WindowsYieldTheMatchRowsInInsertionOrderAcrossGaps) {
  Store('a');
  Store('x', "T");  // other direction
  Store('b');
  Store('y', "R", 2);  // other match
  // These rows take rowids 5 to 10. Deleting them below leaves a gap wider than several windows
  // between 'y' (4) and 'c' (11).
  for (int i = 0; i < 6; ++i) Store('z', "R", 3);
  Store('c');
  Store('d');
  // Gaps: deleted rows in the middle, and a row far beyond the others.
  ASSERT_TRUE(db_.Exec("DELETE FROM k4comm WHERE match_num = 3"));
  // The payload x'65' is the letter 'e'. Stepping two rowids at a time to this row would never
  // finish in practice, so the test also shows that the read jumps over gaps.
  ASSERT_TRUE(
      db_.Exec("INSERT INTO k4comm (rowid, timestamp, fieldset_id, field_id, match_round, "
               "match_instance, match_num, dir, data) "
               "VALUES (4000000000000000000, 't', 0, 0, 1, 1, 1, 'R', x'65')"));

  const testkit::Collected<ExportRow> exported = CollectExport(source_, MatchKey{1, 1, 1});
  EXPECT_TRUE(exported.result.ok()) << exported.result.error();
  EXPECT_EQ(Names(exported.rows), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
  // The windows cover rowids 1-2, 3-4, 11-12 and the far row, and each holds at least one row of
  // the match.
  EXPECT_GT(exported.chunks, 1u);

  const testkit::Collected<DumpRow> dumped = CollectDump(source_);
  EXPECT_TRUE(dumped.result.ok()) << dumped.result.error();
  std::string dirs;
  for (const DumpRow& row : dumped.rows) dirs += row.dir;
  // The dump keeps both directions, so 'x' shows up as the T, while 'y' of match 2 is left out.
  EXPECT_EQ(dirs, "RTRRRR");
}

TEST_F(DatabaseRowsTest, AnEmptyTableHandsOverNothing) {
  const testkit::Collected<ExportRow> exported = CollectExport(source_, MatchKey{1, 1, 1});
  EXPECT_TRUE(exported.result.ok());
  // The smallest rowid of an empty table is NULL, which ends the read with success before any
  // window is run.
  EXPECT_EQ(exported.chunks, 0u);
}

TEST_F(DatabaseRowsTest, NoReadLockIsHeldWhileAChunkIsHandedOver) {
  for (uint8_t name = 'a'; name < 'a' + 5; ++name) Store(name);
  // A writer that does not wait: its commit fails at once if any reader
  // still holds the database.
  db::DatabaseOptions impatient;
  impatient.busy_timeout_ms = 0;
  auto writer = std::move(db::Database::Open(db_.path(), impatient)).value();
  std::vector<std::string> commit_errors;
  int chunks = 0;
  const kestrand::Status result =
      source_.ReadExportRows(MatchKey{1, 1, 1}, [&](std::span<const ExportRow>) {
        ++chunks;
        // The rows added here belong to another match and lie past the last rowid noted at the
        // start, so they do not change the chunk count.
        const kestrand::Status committed = writer->Exec(
            "BEGIN IMMEDIATE; INSERT INTO k4comm VALUES ('t', 0, 0, 9, 9, 9, 'R', x''); COMMIT");
        if (!committed.ok()) commit_errors.push_back(committed.error());
      });
  EXPECT_TRUE(result.ok()) << result.error();
  // Five rows in windows of two: 1-2, 3-4 and 5.
  EXPECT_EQ(chunks, 3);
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(commit_errors.empty()) << commit_errors.front();
}

TEST_F(DatabaseRowsTest, RowsStoredDuringTheReadAreLeftForTheNextRead) {
  for (uint8_t name = 'a'; name < 'a' + 4; ++name) Store(name);
  std::vector<uint8_t> names;
  const kestrand::Status result =
      source_.ReadExportRows(MatchKey{1, 1, 1}, [&](std::span<const ExportRow> rows) {
        for (const ExportRow& row : rows) names.push_back(row.data.at(0));
        Store('n');  // the same match, while it is being read
      });
  EXPECT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(names, (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
  // The first read made two chunks and so stored two 'n' rows, at rowids 5 and 6, past its end at
  // 4. The second read finds 4 + 2 rows.
  EXPECT_EQ(Names(CollectExport(source_, MatchKey{1, 1, 1}).rows).size(), 6u);
}

TEST_F(DatabaseRowsTest, FailuresSayWhatFailedAndKeepTheChunksBeforeThem) {
  for (uint8_t name = 'a'; name < 'a' + 4; ++name) Store(name);
  // The table goes away after the first window: a failure of the iteration.
  int chunks = 0;
  const kestrand::Status late =
      source_.ReadExportRows(MatchKey{1, 1, 1}, [&](std::span<const ExportRow>) {
        if (++chunks == 1) {
          EXPECT_TRUE(db_.Exec("DROP TABLE k4comm"));
        }
      });
  EXPECT_EQ(chunks, 1);
  // The first window is already out, so the failure comes from the lookup of the next rowid, which
  // reports kRow.
  EXPECT_EQ(late.kind(), kestrand::ErrorKind::kRow);
  EXPECT_NE(late.error().find("no such table: k4comm"), std::string::npos) << late.error();

  // Without the table the statement itself fails.
  const testkit::Collected<ExportRow> exported = CollectExport(source_, MatchKey{1, 1, 1});
  EXPECT_EQ(exported.result.kind(), kestrand::ErrorKind::kQuery);
  EXPECT_EQ(exported.result.error(), "no such table: k4comm");
  const testkit::Collected<DumpRow> dumped = CollectDump(source_);
  EXPECT_EQ(dumped.result.kind(), kestrand::ErrorKind::kQuery);
  // The dump puts the failed stage before the message; the export passes the database's text on
  // unchanged.
  EXPECT_EQ(dumped.result.error(), "dump query: no such table: k4comm");
}

}  // namespace
}  // namespace k4fieldlog
