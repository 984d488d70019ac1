// The search index's file across stops of the server: it goes on from the
// last row it indexed, and an index deleted, cut short, replaced or left
// foreign by a VACUUM of the log is built anew while searches stay exact.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kestrand/logindex/index_schema.h"
#include "kestrand/logindex/log_index.h"
#include "kestrand/logs/log_matcher.h"
#include "kestrand/logs/log_scan.h"
#include "kestrand/logs/log_search.h"
#include "kestrand/logs/testing/log_table.h"
#include "testing/wait.h"

namespace logs {
namespace {

using testkit::LogTable;
using testkit::SampleRow;

constexpr int kRows = 3000;

// Every row of the log, read back.
std::vector<LogRow> AllRows(db::Database& database) {
  db::Connection connection = std::move(database.Acquire()).value();
  db::Statement select = std::move(connection.Prepare("SELECT " + kestrand::LogRowColumns() +
                                                      " FROM logs ORDER BY rowid"))
                             .value();
  std::vector<LogRow> rows;
  while (*select.Next() == db::Step::kRow) rows.push_back(kestrand::ReadLogRow(select));
  return rows;
}

// Searches `filter` through `index` and checks the whole answer against
// the filter applied to every row.
void ExpectExact(LogTable& table, logindex::LogIndex& index, const LogFilter& filter) {
  std::vector<int64_t> expected;
  for (const LogRow& row : AllRows(table.reader())) {
    if (Matches(filter, row)) expected.push_back(row.id);
  }
  std::reverse(expected.begin(), expected.end());
  SearchLimits limits;
  limits.rows = 1000;
  limits.budget = std::chrono::seconds(30);
  kestrand::Result<SearchResult> result = SearchLogs(table.reader(), filter, limits, &index);
  ASSERT_TRUE(result.ok()) << result.error();
  std::vector<int64_t> found;
  for (const LogRow& row : result->rows) found.push_back(row.id);
  EXPECT_EQ(found, expected);
  EXPECT_EQ(result->matched, static_cast<int64_t>(expected.size()));
  EXPECT_TRUE(result->complete);
}

LogFilter Text(const std::string& text) {
  LogFilter filter;
  filter.text = text;
  return filter;
}

int64_t LogRowCount(db::Database& database) {
  db::Connection connection = std::move(database.Acquire()).value();
  return *ReadInteger(connection, "SELECT count(*) FROM logs");
}

// Waits until the index holds every row of the log.
void WaitCaughtUp(logindex::LogIndex& index, LogTable& table) {
  const int64_t rows = LogRowCount(table.reader());
  EXPECT_TRUE(testlib::WaitUntil([&] { return index.rows() == rows && index.lag_rows() == 0; }))
      << "rows " << index.rows() << " of " << rows << ", lag " << index.lag_rows();
}

// Builds the index of `table` to its end and stops.
void BuildIndex(LogTable& table) {
  logindex::LogIndex index(table.path());
  index.Start();
  WaitCaughtUp(index, table);
}

struct Damage {
  const char* name;
  std::function<void(LogTable& table, const std::string& index_path)> apply;
};

TEST(LogIndexRebuildTest, AnIndexThatCannotServeIsBuiltAnewWhileSearchesStayExact) {
  const std::vector<Damage> damages = {
      {"deleted", [](LogTable&, const std::string& path) { std::filesystem::remove(path); }},
      {"cut short",
       [](LogTable&, const std::string& path) {
         std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
       }},
      {"replaced by other bytes",
       [](LogTable&, const std::string& path) {
         std::ofstream(path, std::ios::trunc) << std::string(70000, 'x');
       }},
      {"replaced by another log's index",
       [](LogTable&, const std::string& path) {
         LogTable other;
         for (int n = 0; n < kRows; ++n) other.Insert(SampleRow(n + 7));
         BuildIndex(other);
         std::filesystem::copy_file(logindex::IndexPathFor(other.path()), path,
                                    std::filesystem::copy_options::overwrite_existing);
       }},
      {"log rewritten by VACUUM",
       [](LogTable& table, const std::string&) {
         // Rows gone from the middle: VACUUM renumbers the ones after them.
         ASSERT_TRUE(table.writer().Exec("DELETE FROM logs WHERE rowid BETWEEN 100 AND 199").ok());
         ASSERT_TRUE(table.writer().Exec("VACUUM").ok());
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    LogTable table;
    table.InsertSamples(0, kRows);
    BuildIndex(table);
    const std::string index_path = logindex::IndexPathFor(table.path());
    ASSERT_TRUE(std::filesystem::exists(index_path));
    damage.apply(table, index_path);

    logindex::LogIndex index(table.path());
    index.Start();
    // Exact while it is built, and once it is.
    ExpectExact(table, index, Text("message 12"));
    WaitCaughtUp(index, table);
    ExpectExact(table, index, Text("message 12"));
    ExpectExact(table, index, Text("ESSAGE 29"));
  }
}

TEST(LogIndexRebuildTest, ARestartGoesOnFromTheLastIndexedRow) {
  LogTable table;
  table.InsertSamples(0, 2000);
  BuildIndex(table);
  const std::string index_path = logindex::IndexPathFor(table.path());
  // A mark of this very file: a file built anew would not hold it.
  {
    std::unique_ptr<db::Database> file = std::move(db::Database::Open(index_path)).value();
    ASSERT_TRUE(file->Exec("INSERT INTO meta (key, value) VALUES ('test mark', 42)").ok());
  }
  table.InsertSamples(2000, 500);

  logindex::LogIndex index(table.path());
  index.Start();
  WaitCaughtUp(index, table);
  EXPECT_EQ(index.rows(), 2500);
  index.Stop();
  std::unique_ptr<db::Database> file = std::move(db::Database::Open(index_path)).value();
  db::Connection connection = std::move(file->Acquire()).value();
  EXPECT_EQ(*ReadInteger(connection, "SELECT value FROM meta WHERE key = 'test mark'"), 42);
  EXPECT_EQ(*ReadInteger(connection, "SELECT count(*) FROM entries"), 2500);
}

}  // namespace
}  // namespace logs
