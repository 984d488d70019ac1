/*
 * Runs the consumer against a database file in a temporary directory and a temporary file as its
 * console, then compares what was printed with what was stored. Most tests queue their messages
 * first and call RunOnce once for each on their own thread, so the rows are committed when the
 * last call returns. Where the consumer must wait while the test acts, it runs on a second thread
 * and the test polls the queue or the table.
 */
#include "kestrand/applog/log_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace kestrand {
namespace {

using testlib::TempDir;

// Gives each column as text, so a level of 6 comes back as "6" and the stored type is lost.
std::vector<std::vector<std::string>> Rows(db::Database& database, const std::string& sql) {
  Result<db::Connection> c = database.Acquire();
  Result<db::Statement> s = c->Prepare(sql);
  EXPECT_TRUE(s.ok()) << s.error();
  std::vector<std::vector<std::string>> rows;
  while (*s->Next() == db::Step::kRow) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(s->raw()); ++i) {
      // Copies the text, since SQLite's column buffers do not last past the next step.
      row.emplace_back(s->ColumnText(i));
    }
    rows.push_back(row);
  }
  return rows;
}

// Reads from the start, so it gives all that was printed so far. The consumer writes through the
// same FILE, and C wants a flush or a reposition between a write and a read.
std::string ReadAll(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

class LogStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
    database_ = std::move(db::Database::Open(dir_.File("app.log"))).value();
    console_ = std::tmpfile();
  }
  void TearDown() override {
    std::fclose(console_);
    unsetenv("TZ");
    tzset();
  }

  // Declared before database_, so the database is closed before the directory object is destroyed.
  TempDir dir_;
  std::unique_ptr<db::Database> database_;
  std::FILE* console_ = nullptr;
};

TEST_F(LogStoreTest, SchemaIsStoredWordForWord) {
  ASSERT_TRUE(CreateLogSchema(*database_).ok());
  ASSERT_TRUE(CreateLogSchema(*database_).ok()) << "a second run keeps the table";
  // SQLite keeps the statement without IF NOT EXISTS and without the closing semicolon, so this is
  // not quite the text of LogTableSchemaSql().
  EXPECT_EQ(Rows(*database_, "SELECT sql FROM sqlite_master WHERE name = 'logs'")[0][0],
            "CREATE TABLE logs (\n\ttimestamp DATETIME NOT NULL,\n\thost TEXT NOT NULL,\n"
            "\tapp TEXT NOT NULL,\n\tclient TEXT NOT NULL,\n\tlevel INTEGER NOT NULL,\n"
            "\tlogger TEXT NOT NULL,\n\tfunction TEXT NOT NULL,\n\tfile TEXT NOT NULL,\n"
            "\tline INTEGER NOT NULL,\n\tmessage TEXT NOT NULL\n)");
}

TEST_F(LogStoreTest, ConsumerPrintsAndStoresEachMessageInQueueOrder) {
  ASSERT_TRUE(CreateLogSchema(*database_).ok());
  LogQueue queue(kLogQueueCapacity);
  LogConsumer consumer(*database_, queue, console_);
  queue.Push(DecodeLogMessage(
      R"({"host":"h1","short_message":"hello","timestamp":0.5,"level":6,"_clientID":"c1",)"
      R"("_app":"app1","_module":"m"})"));
  queue.Push(DecodeLogMessage(R"({"short_message":"two","_line":9,"_file":"f","_func":"g",)"
                              R"("_logger_name":"l","timestamp":1.9999})"));
  queue.Push(DecodeLogMessage("not json"));
  // One call for each message: the first takes all three off the queue, and the third finds taken_
  // empty and commits. A fourth would wait for a message that never comes.
  for (int i = 0; i < 3; ++i) consumer.RunOnce();

  // The client is padded to 36 characters: "c1" and 34 spaces. The time 1.9999 is cut to .999, not
  // rounded up to the next second, and text that is not JSON still gives a line and a row.
  EXPECT_EQ(ReadAll(console_), "1970-01-01 00:00:00.500 c1" + std::string(34, ' ') + " hello\n" +
                                   "1970-01-01 00:00:01.999 " + std::string(36, ' ') + " two\n" +
                                   "0001-01-01 00:00:00.000 " + std::string(36, ' ') + " \n");
  using Row = std::vector<std::string>;
  EXPECT_EQ(Rows(*database_, "SELECT * FROM logs ORDER BY rowid"),
            (std::vector<Row>{
                {"1970-01-01 00:00:00.500", "h1", "app1", "c1", "6", "", "", "", "0", "hello"},
                {"1970-01-01 00:00:01.999", "", "", "", "0", "l", "g", "f", "9", "two"},
                {"0001-01-01 00:00:00.000", "", "", "", "0", "", "", "", "0", ""},
            }));
  // Rows turns numbers into text, so SQLite itself is asked for the types; a single distinct value
  // covers all three rows.
  EXPECT_EQ(Rows(*database_, "SELECT DISTINCT typeof(level) || typeof(line) FROM logs"),
            std::vector<Row>{{"integerinteger"}});
}

TEST_F(LogStoreTest, AFailedInsertIsReportedAndTheNextMessageStored) {
  ASSERT_TRUE(CreateLogSchema(*database_).ok());
  // RAISE(ABORT) undoes the refused INSERT alone and leaves the transaction open, so "a", stored
  // earlier in the same batch, is not lost with it.
  ASSERT_TRUE(database_
                  ->Exec("CREATE TRIGGER no_bad BEFORE INSERT ON logs WHEN NEW.message = 'bad' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .ok());
  LogQueue queue(kLogQueueCapacity);
  LogConsumer consumer(*database_, queue, console_);
  for (const char* m : {"a", "bad", "b"}) {
    queue.Push(DecodeLogMessage(std::string(R"({"short_message":")") + m + "\"}"));
  }
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) consumer.RunOnce();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find(" insert error: refused\n"), std::string::npos) << errors;
  EXPECT_EQ(Rows(*database_, "SELECT message FROM logs ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"a"}, {"b"}}));
  // The line is written before the insert is tried.
  EXPECT_NE(ReadAll(console_).find(" bad\n"), std::string::npos) << "printed all the same";
}

// A reader (the log viewer) holding its lock makes the COMMIT give up for
// now; the rows are committed once it lets go, without a further message.
TEST_F(LogStoreTest, RowsHeldByAReaderAreCommittedOnceItLetsGo) {
  ASSERT_TRUE(CreateLogSchema(*database_).ok());
  Result<db::Connection> reader = database_->Acquire();
  // BEGIN alone takes no lock in SQLite; the first step of the SELECT does, and the open
  // transaction then keeps it.
  ASSERT_TRUE(reader->Exec("BEGIN").ok());
  Result<db::Statement> count = reader->Prepare("SELECT count(*) FROM logs");
  ASSERT_EQ(*count->Next(), db::Step::kRow);  // the reader now holds its lock

  LogQueue queue(kLogQueueCapacity);
  LogConsumer consumer(*database_, queue, console_);
  for (const char* m : {"a", "b", "c"}) {
    queue.Push(DecodeLogMessage(std::string(R"({"short_message":")") + m + "\"}"));
  }
  std::thread consuming([&] {
    for (int i = 0; i < 3; ++i) consumer.RunOnce();
  });
  // An empty queue shows only that the consumer has taken the messages, not that their rows are
  // committed.
  ASSERT_TRUE(testlib::WaitUntil([&] { return queue.Empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a COMMIT or two meet the lock
  // An unfinished SELECT would keep the read lock even past the COMMIT, so it is reset first.
  count->Reset();
  ASSERT_TRUE(reader->Exec("COMMIT").ok());

  EXPECT_TRUE(testlib::WaitUntil([&] {
    return Rows(*database_, "SELECT count(*) FROM logs")[0][0] == "3";
  }));
  consuming.join();
  // Read after the join, when the consumer no longer changes it. The tries that met the lock did
  // not count the rows again.
  EXPECT_EQ(consumer.stats().rows_stored.value(), 3u);
}

TEST_F(LogStoreTest, WithoutATableEachMessageReportsTheError) {
  LogQueue queue(kLogQueueCapacity);
  LogConsumer consumer(*database_, queue, console_);
  queue.Push(LogMessage());
  ::testing::internal::CaptureStderr();
  // The consumer was made without the table, which is no failure in itself: the error comes with
  // the message.
  consumer.RunOnce();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find(" insert error: no such table: logs\n"), std::string::npos) << errors;
  // Once the table exists the consumer stores again.
  ASSERT_TRUE(CreateLogSchema(*database_).ok());
  queue.Push(LogMessage());
  consumer.RunOnce();
  // One row for two messages: the first was reported and dropped, not held until the table
  // existed.
  EXPECT_EQ(Rows(*database_, "SELECT count(*) FROM logs")[0][0], "1");
}

// A closed queue hands out nothing: the consumer stops without reading a
// message that is not there, whether the queue was closed before it waited
// or while it waited.
TEST_F(LogStoreTest, AClosedQueueStopsTheConsumerWithoutAMessage) {
  ASSERT_TRUE(CreateLogSchema(*database_).ok());
  {
    LogQueue queue(kLogQueueCapacity);
    LogConsumer consumer(*database_, queue, console_);
    queue.Close();
    EXPECT_FALSE(consumer.RunOnce());
    EXPECT_FALSE(consumer.RunOnce()) << "and stays stopped";
  }
  LogQueue queue(kLogQueueCapacity);
  LogConsumer consumer(*database_, queue, console_);
  queue.Push(DecodeLogMessage(R"({"short_message":"only"})"));
  std::thread consuming([&] { consumer.Run(); });
  // Waits for the commit, so the message is fully handled before the queue is closed and Close
  // meets a consumer with nothing left to do.
  ASSERT_TRUE(testlib::WaitUntil(
      [&] { return Rows(*database_, "SELECT count(*) FROM logs")[0][0] == "1"; }));
  queue.Close();
  consuming.join();  // Run returned
  EXPECT_EQ(Rows(*database_, "SELECT message FROM logs"),
            (std::vector<std::vector<std::string>>{{"only"}}));
  // Closing the queue added no empty row, and the console below has no second line.
  EXPECT_EQ(consumer.stats().rows_stored.value(), 1u);
  EXPECT_EQ(ReadAll(console_), "0001-01-01 00:00:00.000 " + std::string(36, ' ') + " only\n");
}

}  // namespace
}  // namespace kestrand
