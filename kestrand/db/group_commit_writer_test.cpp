// The writer both intakes share: the insert prepared on first use and tried
// again for each row while it cannot be, and the wait between bursts that
// flushes, then commits only when no more work comes.
#include "kestrand/db/group_commit_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace db {
namespace {

using namespace std::chrono_literals;
using testlib::TempDir;
using Writer = GroupCommitWriter<std::string>;

constexpr const char* kCreateTable = "CREATE TABLE rows (v TEXT NOT NULL)";
constexpr const char* kInsert = "INSERT INTO rows (v) VALUES (?)";

Status BindText(Statement& s, const std::string& v) { return s.BindText(1, v); }

// Only IdleWait and Idle commit (the row and age caps are far away), so no
// test depends on how fast a loaded machine inserts.
GroupCommitLimits IdleOnly() {
  GroupCommitLimits limits;
  limits.max_batch_age = std::chrono::hours(1);
  limits.idle_linger = 7ms;  // a value the wait can recognise
  return limits;
}

// A database file of its own, the errors the writer reported, and what a
// second connection sees committed.
class GroupCommitWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { database_ = std::move(Database::Open(dir_.File("w.log"))).value(); }

  std::unique_ptr<Writer> MakeWriter() {
    return std::make_unique<Writer>(
        *database_, kInsert, BindText, IdleOnly(),
        [this](std::string_view error) { errors_.emplace_back(error); });
  }

  // Committed rows, in order, read on another connection.
  std::vector<std::string> Committed() {
    Result<Connection> c = database_->Acquire();
    EXPECT_TRUE(c.ok()) << c.error();
    Result<Statement> s = c->Prepare("SELECT v FROM rows ORDER BY rowid");
    EXPECT_TRUE(s.ok()) << s.error();
    std::vector<std::string> rows;
    if (!s.ok()) return rows;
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
};

TEST_F(GroupCommitWriterTest, PreparesTheInsertWhenTheFirstRowArrives) {
  auto writer = MakeWriter();
  EXPECT_FALSE(std::filesystem::exists(database_->path())) << "the writer touched the file early";
  // The table appears after the writer was made: the insert sees it.
  ASSERT_TRUE(database_->Exec(kCreateTable).ok());
  writer->Insert("a");
  writer->Insert("b");
  EXPECT_EQ(writer->pending_rows(), 2u);
  writer->Idle();
  EXPECT_EQ(Committed(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(GroupCommitWriterTest, EachRowReportsWhyTheInsertCannotBePreparedAndTheNextTriesAgain) {
  auto writer = MakeWriter();
  writer->Insert("lost 1");
  writer->Insert("lost 2");
  EXPECT_THAT(errors_, ::testing::ElementsAre("no such table: rows", "no such table: rows"));
  EXPECT_EQ(writer->pending_rows(), 0u);

  ASSERT_TRUE(database_->Exec(kCreateTable).ok());
  writer->Insert("stored");
  writer->Idle();
  EXPECT_EQ(Committed(), std::vector<std::string>{"stored"});
  EXPECT_EQ(errors_.size(), 2u) << errors_.back();
}

TEST_F(GroupCommitWriterTest, ByDefaultReportsTheErrorToTheDiagnosticLog) {
  Writer writer(*database_, kInsert, BindText);
  ::testing::internal::CaptureStderr();
  writer.Insert("lost");
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(logged,
              ::testing::MatchesRegex("[0-9/]{10} [0-9:]{8} insert error: no such table: rows\n"));
}

// What IdleWait does with the rows open when it is called and whether more
// work arrives during its wait.
struct IdleCase {
  const char* name;
  std::vector<std::string> open_rows;
  bool work_arrives;
  // The calls in order: "wait <timeout>", "flush <rows committed by then>".
  std::vector<std::string> calls;
  bool returns_zero;  // else negative: sleep without end
  std::vector<std::string> committed;
  size_t pending_after;
};

const IdleCase kIdleCases[] = {
    {"open rows, no work comes", {"a", "b"}, false, {"wait 7ms", "flush 0"}, false, {"a", "b"}, 0},
    {"open rows, work arrives", {"a", "b"}, true, {"wait 7ms"}, true, {}, 2},
    {"no open rows", {}, false, {"flush 0"}, false, {}, 0},
    {"no open rows, work would arrive", {}, true, {"flush 0"}, false, {}, 0},
};

TEST_F(GroupCommitWriterTest, IdleWaitFlushesAndCommitsOnlyWhenNoWorkComes) {
  ASSERT_TRUE(database_->Exec(kCreateTable).ok());
  for (const IdleCase& c : kIdleCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(database_->Exec("DELETE FROM rows").ok());
    auto writer = MakeWriter();
    for (const std::string& row : c.open_rows) writer->Insert(row);

    std::vector<std::string> calls;
    const std::chrono::milliseconds sleep = writer->IdleWait(
        [&](std::chrono::milliseconds timeout) {
          calls.push_back("wait " + std::to_string(timeout.count()) + "ms");
          return c.work_arrives;
        },
        [&] { calls.push_back("flush " + std::to_string(Committed().size())); });

    EXPECT_EQ(calls, c.calls);
    if (c.returns_zero) {
      EXPECT_EQ(sleep.count(), 0);
    } else {
      EXPECT_LT(sleep.count(), 0);
    }
    EXPECT_EQ(Committed(), c.committed);
    EXPECT_EQ(writer->pending_rows(), c.pending_after);
    writer->Idle();  // commits what work arriving left open, before the next case
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

}  // namespace
}  // namespace db
