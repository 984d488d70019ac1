/*
 * Reads a real database file through ReadSideBySide and checks that the rowids come back complete
 * and ascending, for one reading thread and for several. The fixture stores a dense run of rows
 * and one row far past it. TakenInOrder gathers each window's rowids in that window's slot on the
 * reading threads, then joins the slots to one list on the calling thread, and the tests compare
 * that list with the rowids expected.
 */
#include "kestrand/fieldindex/side_by_side_read.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "kestrand/fieldindex/index_build.h"
#include "testing/temp_dir.h"

namespace fieldindex {
namespace {

constexpr std::string_view kSelect =
    "SELECT rowid FROM t WHERE rowid > ? AND rowid <= ? ORDER BY rowid LIMIT ?";
// Some windows and a part of one, then a row far past them: the range is
// then cut into wider windows, each read in several statements.
constexpr int64_t kDenseRows = 5 * kBuildWindow + 7;
// A range up to 2^40 cut into at most 2^14 windows (kMaxBuildWindows) needs windows at least 2^26
// rowids wide.
constexpr int64_t kFarRowid = int64_t{1} << 40;

class SideBySideReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db::DatabaseOptions options;
    options.serialized = false;  // a connection per reading thread
    database_ = std::move(db::Database::Open(dir_.File("t.log"), options)).value();
    ASSERT_TRUE(database_->Exec("CREATE TABLE t (x)").ok());
    ASSERT_TRUE(database_
                    ->Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < " +
                           std::to_string(kDenseRows) +
                           ") INSERT INTO t (rowid, x) SELECT i, i FROM n")
                    .ok());
    ASSERT_TRUE(
        database_->Exec("INSERT INTO t (rowid, x) VALUES (" + std::to_string(kFarRowid) + ", 0)")
            .ok());
  }

  // The rowids as the windows were taken, each window's in its order.
  std::vector<int64_t> TakenInOrder(int64_t after, int64_t last, unsigned parts) {
    // Needs no lock: the outer vector is never resized during the read, and a slot is filled by
    // one thread at a time and emptied before its next window.
    std::vector<std::vector<int64_t>> slots(SideBySideSlots(parts));
    std::vector<int64_t> taken;
    std::atomic<bool> stopping{false};
    const kestrand::Status read = ReadSideBySide(
        *database_,
        SideBySideRead{kSelect, after, last, parts,
                       [&](unsigned, size_t slot, const db::Statement& row) {
                         slots[slot].push_back(row.ColumnInt64(0));
                       },
                       [&](size_t slot) {
                         taken.insert(taken.end(), slots[slot].begin(), slots[slot].end());
                         // A later window uses the same slot, so rows left here would be taken
                         // twice.
                         slots[slot].clear();
                       }},
        stopping);
    EXPECT_TRUE(read.ok()) << read.error();
    return taken;
  }

  testlib::TempDir dir_;
  // Declared after dir_, so it is destroyed first, while its directory object still exists.
  std::unique_ptr<db::Database> database_;
};

std::vector<int64_t> Rowids(int64_t first, int64_t last) {
  std::vector<int64_t> rowids;
  for (int64_t rowid = first; rowid <= last; ++rowid) rowids.push_back(rowid);
  return rowids;
}

TEST_F(SideBySideReadTest, WindowsReadOnSeveralThreadsAreTakenInRowidOrder) {
  // One part has two slots, so its windows must use them again; three parts have six.
  for (const unsigned parts : {1u, 3u}) {
    SCOPED_TRACE(parts);
    EXPECT_EQ(TakenInOrder(0, kDenseRows, parts), Rowids(1, kDenseRows));
    // A range that starts and ends inside windows.
    EXPECT_EQ(TakenInOrder(100, kDenseRows - 3, parts), Rowids(101, kDenseRows - 3));
    // The start is exclusive, so a range with equal ends holds no row.
    EXPECT_EQ(TakenInOrder(kDenseRows, kDenseRows, parts), std::vector<int64_t>{});
  }
}

TEST_F(SideBySideReadTest, AWideGapOfRowidsIsReadInWiderWindows) {
  std::vector<int64_t> expected = Rowids(1, kDenseRows);
  expected.push_back(kFarRowid);
  EXPECT_EQ(TakenInOrder(0, kFarRowid, 2), expected);
}

}  // namespace
}  // namespace fieldindex
