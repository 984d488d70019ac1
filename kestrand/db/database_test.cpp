/*
 * Tests the connection pool and the statement wrapper against real SQLite files, each in a
 * temporary directory. The database tests check when the file is created, what settings a
 * connection carries, what a returned connection leaves behind, how errors read, and that threads
 * can share one Database. The statement test sends values through bind, insert and select and
 * compares them byte for byte. Results that are a single value go through QueryText.
 */
#include "kestrand/db/database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace db {
namespace {

using testlib::TempDir;

// Returns the first column of the first row as text, so numbers compare as strings such as "5000".
// The text is copied out before the statement goes away at return.
std::string QueryText(Connection& c, const std::string& sql) {
  Result<Statement> s = c.Prepare(sql);
  EXPECT_TRUE(s.ok()) << s.error();
  Result<Step> step = s->Next();
  EXPECT_TRUE(step.ok() && *step == Step::kRow) << sql;
  return std::string(s->ColumnText(0));
}

TEST(DatabaseTest, OpenTouchesNoFileUntilTheFirstConnection) {
  TempDir dir;
  const std::string path = dir.File("a.log");
  Result<std::unique_ptr<Database>> database = Database::Open(path);
  ASSERT_TRUE(database.ok()) << database.error();
  EXPECT_FALSE(std::filesystem::exists(path));
  // The lease taken inside Exec is what opens, and so creates, the file.
  ASSERT_TRUE((*database)->Exec("CREATE TABLE t (x)").ok());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(DatabaseTest, AReadOnlyDatabaseReadsButNeverCreatesOrWrites) {
  TempDir dir;
  const std::string path = dir.File("a.log");
  DatabaseOptions options;
  options.read_only = true;
  auto reader = std::move(Database::Open(path, options)).value();
  // The file does not exist yet, and a read-only open has no create flag, so it must fail and
  // leave the directory as it was.
  Result<Connection> absent = reader->Acquire();
  ASSERT_FALSE(absent.ok());
  EXPECT_NE(absent.error().find("open " + path + ": "), std::string::npos) << absent.error();
  EXPECT_FALSE(std::filesystem::exists(path));

  auto writer = std::move(Database::Open(path)).value();
  ASSERT_TRUE(writer->Exec("CREATE TABLE t (x); INSERT INTO t VALUES ('kept')").ok());
  // The same reader works once the writer has made the file: the failed Acquire pooled nothing, so
  // this one opens afresh.
  Result<Connection> connection = reader->Acquire();
  ASSERT_TRUE(connection.ok()) << connection.error();
  EXPECT_EQ(QueryText(*connection, "SELECT x FROM t"), "kept");
  const Status write = connection->Exec("INSERT INTO t VALUES ('no')");
  EXPECT_FALSE(write.ok());
  EXPECT_NE(write.error().find("readonly"), std::string::npos) << write.error();
}

TEST(DatabaseTest, EveryConnectionGetsTheSettings) {
  TempDir dir;
  auto database = std::move(Database::Open(dir.File("a.log"))).value();
  // Two leases at once: two distinct connections.
  Result<Connection> first = database->Acquire();
  Result<Connection> second = database->Acquire();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first->raw(), second->raw());
  for (Connection* c : {&*first, &*second}) {
    EXPECT_EQ(QueryText(*c, "PRAGMA busy_timeout"), "5000");
    EXPECT_EQ(QueryText(*c, "PRAGMA synchronous"), "1");  // NORMAL
    EXPECT_EQ(QueryText(*c, "PRAGMA locking_mode"), "normal");
    EXPECT_EQ(QueryText(*c, "PRAGMA journal_mode"), "delete");  // SQLite's default
  }
  EXPECT_EQ(sqlite3_threadsafe(), 1);  // serialized mode is available
}

TEST(DatabaseTest, ReturnedConnectionsAreReusedWithoutTheirTransaction) {
  TempDir dir;
  auto database = std::move(Database::Open(dir.File("a.log"))).value();
  ASSERT_TRUE(database->Exec("CREATE TABLE t (x)").ok());
  // Kept only to compare addresses after the lease ends, not to be used.
  sqlite3* handle = nullptr;
  {
    Result<Connection> c = database->Acquire();
    handle = c->raw();
    ASSERT_TRUE(c->Exec("BEGIN; INSERT INTO t VALUES (1);").ok());
    EXPECT_TRUE(c->InTransaction());
  }
  // Acquire takes the most recently returned handle, so this must be the one that just held the
  // open transaction. A count of 0 then shows that its insert was rolled back.
  Result<Connection> again = database->Acquire();
  EXPECT_EQ(again->raw(), handle);
  EXPECT_FALSE(again->InTransaction());
  EXPECT_EQ(QueryText(*again, "SELECT count(*) FROM t"), "0");
}

TEST(DatabaseTest, ErrorsNameWhatFailed) {
  EXPECT_EQ(Database::Open("").error(), "open database: empty path");
  TempDir dir;
  // SQLite creates a missing file but not a missing directory. Open still succeeds, since it looks
  // only at the path string, and the error appears at the first Acquire.
  const std::string path = dir.File("missing/a.log");
  auto database = std::move(Database::Open(path)).value();
  Result<Connection> c = database->Acquire();
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "open " + path + ": unable to open database file");
  // Database::Exec passes on the error from Acquire unchanged.
  EXPECT_EQ(database->Exec("SELECT 1").error(), c.error());

  auto good = std::move(Database::Open(dir.File("b.log"))).value();
  Result<Connection> ok = good->Acquire();
  // Errors from a working connection are SQLite's own text, without the "open" prefix.
  EXPECT_EQ(ok->Prepare("SELEKT 1").error(), "near \"SELEKT\": syntax error");
  EXPECT_EQ(ok->Exec("INSERT INTO nope VALUES (1)").error(), "no such table: nope");
}

TEST(StatementTest, BindsAndReadsEveryType) {
  TempDir dir;
  auto database = std::move(Database::Open(dir.File("a.log"))).value();
  Result<Connection> c = database->Acquire();
  ASSERT_TRUE(
      c->Exec("CREATE TABLE t (s TEXT NOT NULL, i INTEGER NOT NULL, b BLOB NOT NULL)").ok());
  Result<Statement> insert = c->Prepare("INSERT INTO t VALUES (?, ?, ?)");
  ASSERT_TRUE(insert.ok());
  // The explicit lengths keep the zero bytes. Built from the bare literals, the blob would be
  // empty and the text would end after its first 3 bytes.
  const std::string blob("\x00\x01\xff", 3);
  const std::string text("h\xC3\xA9\0z", 5);
  ASSERT_TRUE(insert->BindText(1, text).ok());
  ASSERT_TRUE(insert->BindInt64(2, INT64_MIN).ok());
  ASSERT_TRUE(insert->BindBlob(3, blob).ok());
  ASSERT_TRUE(insert->Run().ok());
  // SQLite refuses new bindings on a statement that has run and was not reset.
  insert->Reset();
  // An empty blob is stored as an empty blob, not NULL.
  ASSERT_TRUE(insert->BindText(1, "").ok());
  ASSERT_TRUE(insert->BindInt64(2, 7).ok());
  ASSERT_TRUE(insert->BindBlob(3, "").ok());
  ASSERT_TRUE(insert->Run().ok()) << "NOT NULL holds";

  Result<Statement> select = c->Prepare("SELECT s, i, b, typeof(b) FROM t ORDER BY rowid");
  ASSERT_EQ(*select->Next(), Step::kRow);
  EXPECT_EQ(select->ColumnText(0), text);
  EXPECT_EQ(select->ColumnInt64(1), INT64_MIN);
  EXPECT_EQ(select->ColumnBlob(2), blob);
  ASSERT_EQ(*select->Next(), Step::kRow);
  EXPECT_EQ(select->ColumnBlob(2), "");
  // typeof tells an empty blob from NULL or empty text, which the column value alone might not.
  EXPECT_EQ(select->ColumnText(3), "blob");
  EXPECT_EQ(*select->Next(), Step::kDone);

  // Plain sqlite3_reset keeps old bindings, so the error expected below also requires that the 7
  // and the empty blob of the second row are gone.
  insert->Reset();
  ASSERT_TRUE(insert->BindText(1, "x").ok());
  Status failed = insert->Run();  // i and b unbound: NULL
  EXPECT_EQ(failed.error(), "NOT NULL constraint failed: t.i");
}

TEST(DatabaseTest, SeveralThreadsShareThePool) {
  TempDir dir;
  auto database = std::move(Database::Open(dir.File("a.log"))).value();
  ASSERT_TRUE(database->Exec("CREATE TABLE t (x INTEGER)").ok());
  constexpr int kThreads = 6;
  constexpr int kRowsEach = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t. Each insert
    // takes its own lease, so up to six connections can be open while the pool keeps at most four
    // idle; writers that collide wait under the busy timeout.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRowsEach; ++i) {
        EXPECT_TRUE(database->Exec("INSERT INTO t VALUES (" + std::to_string(t) + ")").ok());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  Result<Connection> c = database->Acquire();
  // 6 threads with 20 rows each make 120; fewer would mean a lost insert.
  EXPECT_EQ(QueryText(*c, "SELECT count(*) FROM t"), std::to_string(kThreads * kRowsEach));
}

}  // namespace
}  // namespace db
