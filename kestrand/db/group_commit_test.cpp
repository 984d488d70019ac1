#include "kestrand/db/group_commit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace db {
namespace {

using testlib::TempDir;

// A table of text rows, the inserter under test, and a second connection
// that sees only what was committed.
class GroupCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DatabaseOptions options;
    options.busy_timeout_ms = 50;  // keep busy waits short
    database_ = std::move(Database::Open(dir_.File("g.log"), options)).value();
    ASSERT_TRUE(database_->Exec("CREATE TABLE rows (v TEXT NOT NULL)").ok());
  }

  // Limits under which only Idle() commits (and the row cap, far away): no
  // test then depends on how long a loaded machine takes between two
  // inserts, as it would with the default batch age.
  static GroupCommitLimits IdleOnly() {
    GroupCommitLimits limits;
    limits.max_batch_rows = 1000;
    limits.max_batch_age = std::chrono::hours(1);
    return limits;
  }

  std::unique_ptr<GroupCommitInserter<std::string>> MakeInserter(
      GroupCommitLimits limits = IdleOnly()) {
    Result<Connection> c = database_->Acquire();
    Result<Statement> insert = c->Prepare("INSERT INTO rows (v) VALUES (?)");
    return std::make_unique<GroupCommitInserter<std::string>>(
        std::move(*c), std::move(insert).value(),
        [](Statement& s, const std::string& v) { return s.BindText(1, v); },
        [this](std::string_view error) { errors_.emplace_back(error); }, limits, nullptr, &stats_);
  }

  // Rows stored and errors as counted, and the rows of each successful COMMIT.
  struct Counted {
    uint64_t stored;
    uint64_t errors;
    std::vector<uint64_t> commits;  // as the histogram's count and sum
    bool operator==(const Counted&) const = default;
  };
  Counted Counts() const {
    const metrics::Histogram::Reading rows = stats_.rows_per_commit.Read();
    return {stats_.rows_stored.value(),
            stats_.insert_errors.value(),
            {rows.count, static_cast<uint64_t>(rows.sum)}};
  }

  // Committed rows, in order, read on another connection.
  std::vector<std::string> Committed() {
    Result<Connection> c = database_->Acquire();
    Result<Statement> s = c->Prepare("SELECT v FROM rows ORDER BY rowid");
    std::vector<std::string> rows;
    for (;;) {
      Result<Step> step = s->Next();
      EXPECT_TRUE(step.ok()) << step.error();
      if (!step.ok() || *step == Step::kDone) break;
      rows.emplace_back(s->ColumnText(0));
    }
    return rows;
  }

  TempDir dir_;
  std::unique_ptr<Database> database_;
  std::vector<std::string> errors_;
  WriterStats stats_;
};

TEST_F(GroupCommitTest, RowsWaitForIdleThenCommitInOrder) {
  auto inserter = MakeInserter();
  for (const char* v : {"a", "b", "c"}) inserter->Insert(v);
  EXPECT_EQ(inserter->pending_rows(), 3u);
  EXPECT_TRUE(Committed().empty());
  inserter->Idle();
  EXPECT_EQ(Committed(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(inserter->pending_rows(), 0u);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(GroupCommitTest, CommitsAtTheRowCap) {
  GroupCommitLimits limits = IdleOnly();
  limits.max_batch_rows = 4;
  auto inserter = MakeInserter(limits);
  for (int i = 0; i < 10; ++i) inserter->Insert(std::to_string(i));
  EXPECT_EQ(Committed().size(), 8u);
  EXPECT_EQ(inserter->pending_rows(), 2u);
}

TEST_F(GroupCommitTest, CommitsAtTheAgeCap) {
  GroupCommitLimits limits = IdleOnly();
  limits.max_batch_age = std::chrono::milliseconds(0);
  auto inserter = MakeInserter(limits);
  inserter->Insert("a");
  EXPECT_EQ(Committed(), std::vector<std::string>{"a"});
}

TEST_F(GroupCommitTest, AFailedRowIsReportedAndTheBatchGoesOn) {
  ASSERT_TRUE(database_
                  ->Exec("CREATE TRIGGER no_bad BEFORE INSERT ON rows WHEN NEW.v = 'bad' "
                         "BEGIN SELECT RAISE(ABORT, 'bad row'); END")
                  .ok());
  auto inserter = MakeInserter();
  for (const char* v : {"a", "bad", "b"}) inserter->Insert(v);
  inserter->Idle();
  EXPECT_EQ(Committed(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(errors_, std::vector<std::string>{"bad row"});
  EXPECT_EQ(Counts(), (Counted{2, 1, {1, 2}}));
}

TEST_F(GroupCommitTest, AFailureThatEndsTheTransactionReplaysTheBatch) {
  // RAISE(ROLLBACK) undoes the whole open transaction, like a full disk.
  ASSERT_TRUE(database_
                  ->Exec("CREATE TRIGGER undo BEFORE INSERT ON rows WHEN NEW.v = 'undo' "
                         "BEGIN SELECT RAISE(ROLLBACK, 'rolled back'); END")
                  .ok());
  auto inserter = MakeInserter();
  for (const char* v : {"a", "b", "undo", "c"}) inserter->Insert(v);
  inserter->Idle();
  EXPECT_EQ(Committed(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(errors_, std::vector<std::string>{"rolled back"});
  // a and b replayed one by one, c committed in a batch of its own.
  EXPECT_EQ(Counts(), (Counted{3, 1, {1, 1}}));
}

TEST_F(GroupCommitTest, ListenersHearEachRowAndWhetherItsBatchWasCommittedOrRolledBack) {
  ASSERT_TRUE(database_
                  ->Exec("CREATE TRIGGER undo BEFORE INSERT ON rows WHEN NEW.v = 'undo' "
                         "BEGIN SELECT RAISE(ROLLBACK, 'rolled back'); END")
                  .ok());
  std::vector<std::string> heard;
  Result<Connection> c = database_->Acquire();
  Result<Statement> insert = c->Prepare("INSERT INTO rows (v) VALUES (?)");
  GroupCommitInserter<std::string> inserter(
      std::move(*c), std::move(insert).value(),
      [](Statement& s, const std::string& v) { return s.BindText(1, v); },
      [this](std::string_view error) { errors_.emplace_back(error); }, IdleOnly(),
      [&](const std::string& v, int64_t rowid) {
        heard.push_back(v + "@" + std::to_string(rowid));
      },
      &stats_, [&](bool committed) { heard.push_back(committed ? "committed" : "rolled back"); });
  for (const char* v : {"a", "b"}) inserter.Insert(v);
  inserter.Idle();
  for (const char* v : {"c", "undo", "d"}) inserter.Insert(v);
  inserter.Idle();
  // The rolled-back c is heard of again when its replay stores it.
  EXPECT_EQ(heard, (std::vector<std::string>{"a@1", "b@2", "committed", "c@3", "rolled back", "c@3",
                                             "committed", "d@4", "committed"}));
  EXPECT_EQ(Committed(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(GroupCommitTest, AFailedCommitReplaysRowByRow) {
  // A deferred foreign key fails at COMMIT, for the whole batch; row by row
  // only the row without a parent fails.
  ASSERT_TRUE(database_
                  ->Exec("CREATE TABLE parent (v TEXT PRIMARY KEY);"
                         "INSERT INTO parent VALUES ('a'), ('c');"
                         "CREATE TABLE child (v TEXT NOT NULL REFERENCES parent (v) "
                         "DEFERRABLE INITIALLY DEFERRED)")
                  .ok());
  Result<Connection> c = database_->Acquire();
  ASSERT_TRUE(c->Exec("PRAGMA foreign_keys = ON").ok());
  Result<Statement> insert = c->Prepare("INSERT INTO child (v) VALUES (?)");
  GroupCommitInserter<std::string> inserter(
      std::move(*c), std::move(insert).value(),
      [](Statement& s, const std::string& v) { return s.BindText(1, v); },
      [this](std::string_view error) { errors_.emplace_back(error); }, IdleOnly(), nullptr,
      &stats_);
  for (const char* v : {"a", "orphan", "c"}) inserter.Insert(v);
  inserter.Idle();
  EXPECT_EQ(errors_, std::vector<std::string>{"FOREIGN KEY constraint failed"});
  // The failed COMMIT counts nothing; the replay stores two rows.
  EXPECT_EQ(Counts(), (Counted{2, 1, {0, 0}}));

  Result<Connection> reader = database_->Acquire();
  Result<Statement> s = reader->Prepare("SELECT group_concat(v, ',') FROM child");
  ASSERT_EQ(*s->Next(), Step::kRow);
  EXPECT_EQ(s->ColumnText(0), "a,c");
}

TEST_F(GroupCommitTest, ABusyCommitKeepsItsRowsAndRetries) {
  ASSERT_TRUE(database_->Exec("INSERT INTO rows VALUES ('r1'), ('r2')").ok());
  auto inserter = MakeInserter();
  inserter->Insert("a");
  inserter->Insert("b");
  {
    // A reader in the middle of a statement holds a SHARED lock: COMMIT
    // cannot take the exclusive lock it needs.
    Result<Connection> reader = database_->Acquire();
    Result<Statement> s = reader->Prepare("SELECT v FROM rows");
    ASSERT_EQ(*s->Next(), Step::kRow);
    inserter->Idle();
    EXPECT_EQ(inserter->pending_rows(), 2u);
    inserter->Insert("c");
  }
  inserter->Idle();
  EXPECT_EQ(inserter->pending_rows(), 0u);
  EXPECT_EQ(Committed(), (std::vector<std::string>{"r1", "r2", "a", "b", "c"}));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(GroupCommitTest, ACommitWaitsForReadersOnlyAsLongAsItsLimit) {
  // A database whose statements wait 5 s for a lock; the writer's COMMIT is
  // to give up at once, so its thread can go back to its own work.
  DatabaseOptions patient;
  patient.busy_timeout_ms = 5000;
  auto database = std::move(Database::Open(dir_.File("patient.log"), patient)).value();
  ASSERT_TRUE(
      database->Exec("CREATE TABLE rows (v TEXT NOT NULL); INSERT INTO rows VALUES ('r')").ok());
  Result<Connection> c = database->Acquire();
  Result<Statement> insert = c->Prepare("INSERT INTO rows (v) VALUES (?)");
  GroupCommitLimits limits = IdleOnly();
  limits.commit_busy_wait = std::chrono::milliseconds(0);
  GroupCommitInserter<std::string> inserter(
      std::move(*c), std::move(insert).value(),
      [](Statement& s, const std::string& v) { return s.BindText(1, v); },
      [this](std::string_view error) { errors_.emplace_back(error); }, limits);
  inserter.Insert("a");
  {
    Result<Connection> reader = database->Acquire();
    Result<Statement> s = reader->Prepare("SELECT v FROM rows");
    ASSERT_EQ(*s->Next(), Step::kRow);
    const auto start = std::chrono::steady_clock::now();
    inserter.Idle();
    // Far below the 5 s the database's own setting would wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_EQ(inserter.pending_rows(), 1u);
  }
  inserter.Idle();
  EXPECT_EQ(inserter.pending_rows(), 0u);
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace db
