#include "kestrand/fieldindex/match_directory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "kestrand/k4fieldlog/database_rows.h"
#include "kestrand/k4fieldlog/matchquery.h"
#include "kestrand/k4fieldlog/template_content.h"
#include "kestrand/k4fieldlog/testing/recording_response.h"
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"

namespace fieldindex {
// The field log's rows, export and test data, which these tests drive.
using namespace k4fieldlog;  // NOLINT(google-build-using-namespace)
namespace {

// Reads through windows of three rowids, so every read spans several.
constexpr int64_t kWindow = 3;

const TemplateSet& Templates() {
  static const TemplateSet* set = new TemplateSet(TemplateSet::Parse(EmbeddedTemplates()).value());
  return *set;
}

struct Played {
  uint8_t set, field;
  MatchKey match;
  const char* dir;
};

// The bytes a browser receives for the export of `match` and for the dump.
struct Replies {
  std::string export_csv;
  std::string dump;
  std::string decoded_dump;
  bool operator==(const Replies&) const = default;
};

Replies Fetch(MatchRowSource& source, const MatchKey& match) {
  Replies replies;
  testkit::RecordingResponse exported;
  http::Request post;
  post.method = "POST";
  post.content_type = "application/x-www-form-urlencoded";
  post.body = "matchRound=" + std::to_string(match.round) +
              "&matchInstance=" + std::to_string(match.instance) +
              "&matchNum=" + std::to_string(match.num);
  MatchQuery(exported, post, Templates(), source);
  replies.export_csv = std::to_string(exported.status) + " " +
                       exported.Header("Content-Disposition") + "\n" + exported.body;
  for (const char* query : {"", "decode=1"}) {
    testkit::RecordingResponse dumped;
    http::Request get;
    get.method = "GET";
    get.raw_query = query;
    Query(dumped, get, source);
    (*query ? replies.decoded_dump : replies.dump) = dumped.body;
  }
  return replies;
}

// A k4comm table the receiver filled while `live_` recorded each row, and
// the same file read without a directory.
class MatchDirectoryTest : public ::testing::Test {
 public:
  void Store(const Played& played, int64_t n) {
    // A full report whose bytes name the row, so every row differs.
    std::vector<uint8_t> payload(122, 0);
    payload[0] = static_cast<uint8_t>(n);
    payload[1] = static_cast<uint8_t>(n >> 8);
    payload[4] = static_cast<uint8_t>(n % 100);  // team 0's battery
    K4commRow row;
    row.timestamp =
        "2026-12-17 10:" + std::to_string(10 + n / 60) + ":" + std::to_string(10 + n % 50) + ".123";
    row.dir = played.dir;
    row.fieldset_id = played.set;
    row.field_id = played.field;
    row.match_round = played.match.round;
    row.match_instance = played.match.instance;
    row.match_num = played.match.num;
    row.data = payload;
    ASSERT_TRUE(db_.Insert(row));
    const int64_t rowid = LastRowid();
    for (MatchDirectory* directory : recorders_) {
      directory->Record(MatchRowOf(rowid, row));
    }
  }

  int64_t LastRowid() {
    auto connection = db_.database().Acquire();
    auto statement = connection->Prepare("SELECT max(rowid) FROM k4comm");
    EXPECT_TRUE(statement->Next().ok());
    return statement->ColumnInt64(0);
  }

  // Three fields at once, each its own match, reports and other messages
  // interleaved row by row; match 1-1-5 again much later on another field;
  // the dump's match 1-1-1; rows whose match numbers are not integers.
  void FillTournament() {
    int64_t n = 0;
    for (int i = 0; i < 20; ++i) {
      Store({1, 1, {1, 1, 5}, "R"}, ++n);
      Store({1, 2, {1, 1, 6}, "R"}, ++n);
      Store({2, 1, {2, 1, 7}, i % 3 == 0 ? "T" : "R"}, ++n);
      if (i % 4 == 0) Store({1, 1, {1, 1, 1}, i % 8 == 0 ? "R" : "S"}, ++n);
    }
    for (int i = 0; i < 30; ++i) Store({2, 2, {8, 1, 9}, "R"}, ++n);
    for (int i = 0; i < 5; ++i) Store({1, 2, {1, 1, 5}, "R"}, ++n);  // replayed
    ASSERT_TRUE(db_.Exec(
        "INSERT INTO k4comm VALUES ('2026-12-17 11:00:00.000', 1, 1, 'x1', 1, 5, 'R', x'00'), "
        "('2026-12-17 11:00:00.000', 1, 1, 1, 1, 5.5, 'R', x'00'), "
        "('2026-12-17 11:00:00.000', 1, 1, 1, '1', 5, 'R', x'01')"));  // '1' is stored as 1
    for (MatchDirectory* directory : recorders_) {
      directory->Record(
          MatchRow{LastRowid(), {1, 1, 5}, MakeFieldKey(1, 1), true, "2026-12-17 11:00:00.000"});
    }
  }

  static std::vector<MatchKey> Keys() {
    return {{1, 1, 5}, {1, 1, 6}, {2, 1, 7}, {1, 1, 1}, {8, 1, 9}, {1, 1, 4}, {0, 0, 0}};
  }

  testkit::SqliteK4comm db_{kWindow};
  DatabaseRowSource whole_table_{db_.database(), nullptr, kWindow};
  MatchDirectory live_;
  std::vector<MatchDirectory*> recorders_{&live_};
};

// A directory built from the table, as at start-up.
std::unique_ptr<MatchDirectory> Built(db::Database& database) {
  auto directory = std::make_unique<MatchDirectory>();
  directory->Build(database);
  directory->WaitBuilt();
  return directory;
}

TEST_F(MatchDirectoryTest, ReadsOnlyTheMatchStretchesAndSendsTheBytesOfAWholeTableRead) {
  live_.Build(db_.database());  // an empty table: ready at once
  ASSERT_TRUE(live_.ready());
  FillTournament();
  const std::unique_ptr<MatchDirectory> restarted = Built(db_.database());
  ASSERT_TRUE(restarted->ready());
  DatabaseRowSource with_restarted(db_.database(), restarted.get(), kWindow);

  for (const MatchKey& key : Keys()) {
    SCOPED_TRACE(std::to_string(key.round) + "-" + std::to_string(key.instance) + "-" +
                 std::to_string(key.num));
    const Replies expected = Fetch(whole_table_, key);
    EXPECT_EQ(Fetch(with_restarted, key), expected);
    if (key == MatchKey{1, 1, 5}) {
      EXPECT_NE(expected.export_csv.find("Match1-1-5.csv"), std::string::npos);
      EXPECT_GT(std::count(expected.export_csv.begin(), expected.export_csv.end(), '\n'), 26);
    }
  }
  // Stretches skip what lies between a match's rows: 1-1-5 is read in two
  // stretches (its first play among the other fields, then its replay),
  // never through the 30 rows of 8-1-9.
  const auto stretches = restarted->Stretches({1, 1, 5}, 1 << 30);
  ASSERT_TRUE(stretches.has_value());
  int64_t covered = 0;
  for (const RowidStretch& s : *stretches) covered += s.last - s.first + 1;
  EXPECT_EQ(stretches->size(), 2u);
  EXPECT_LE(covered, LastRowid() - 30);

  DatabaseRowSource with_live(db_.database(), &live_, kWindow);
  for (const MatchKey& key : Keys()) EXPECT_EQ(Fetch(with_live, key), Fetch(whole_table_, key));
}

TEST_F(MatchDirectoryTest, RowsStoredWhileTheExportReadsWaitForTheNextExport) {
  live_.Build(db_.database());
  FillTournament();
  const Replies before = Fetch(whole_table_, {1, 1, 5});

  // After each chunk the receiver stores another row of the same match.
  class GrowingSource : public MatchRowSource {
   public:
    GrowingSource(MatchDirectoryTest& test, MatchRowSource& inner) : test_(test), inner_(inner) {}
    kestrand::Status ReadExportRows(const MatchKey& match, const ExportChunk& chunk) override {
      return inner_.ReadExportRows(match, [&](std::span<const ExportRow> rows) {
        chunk(rows);
        test_.Store({1, 1, {1, 1, 5}, "R"}, 900 + ++stored_);
      });
    }
    kestrand::Status ReadDumpRows(const DumpChunk& chunk) override {
      return inner_.ReadDumpRows(chunk);
    }
    int stored_ = 0;

   private:
    MatchDirectoryTest& test_;
    MatchRowSource& inner_;
  };
  DatabaseRowSource with_live(db_.database(), &live_, kWindow);
  GrowingSource growing(*this, with_live);
  const Replies during = Fetch(growing, {1, 1, 5});
  EXPECT_GT(growing.stored_, 0);
  EXPECT_EQ(during.export_csv, before.export_csv);
  // The next export has them all, like a whole-table read.
  EXPECT_EQ(Fetch(with_live, {1, 1, 5}), Fetch(whole_table_, {1, 1, 5}));
}

TEST_F(MatchDirectoryTest, RowsRecordedDuringTheBuildJoinTheRowsItRead) {
  FillTournament();
  MatchDirectory building;
  recorders_ = {&building};
  building.Build(db_.database());
  // The receiver goes on storing while the build reads.
  for (int i = 0; i < 40; ++i) Store({i % 2 ? uint8_t{1} : uint8_t{3}, 1, {1, 1, 5}, "R"}, 500 + i);
  building.WaitBuilt();
  ASSERT_TRUE(building.ready());

  const std::unique_ptr<MatchDirectory> rebuilt = Built(db_.database());
  for (const MatchKey& key : Keys()) {
    EXPECT_EQ(building.Stretches(key, 1 << 30), rebuilt->Stretches(key, 1 << 30));
    const std::optional<MatchSummary> a = building.Find(key);
    const std::optional<MatchSummary> b = rebuilt->Find(key);
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a) continue;
    EXPECT_EQ(a->rows, b->rows);
    EXPECT_EQ(a->reports, b->reports);
    EXPECT_EQ(a->fields, b->fields);
    EXPECT_EQ(a->first, b->first);
    EXPECT_EQ(a->last, b->last);
  }
  DatabaseRowSource with_building(db_.database(), &building, kWindow);
  EXPECT_EQ(Fetch(with_building, {1, 1, 5}), Fetch(whole_table_, {1, 1, 5}));
}

TEST_F(MatchDirectoryTest, SummariesCountRowsAndReportsAndListTheNewestFirst) {
  live_.Build(db_.database());
  FillTournament();
  const std::unique_ptr<MatchDirectory> built = Built(db_.database());
  const std::optional<std::vector<MatchSummary>> list = built->List();
  ASSERT_TRUE(list.has_value());
  std::vector<std::string> order;
  for (const MatchSummary& m : *list) {
    order.push_back(std::to_string(m.key.round) + "-" + std::to_string(m.key.instance) + "-" +
                    std::to_string(m.key.num));
  }
  // 1-1-5 was replayed last; the rows with a non-integer match are in none.
  EXPECT_EQ(order, (std::vector<std::string>{"1-1-5", "8-1-9", "2-1-7", "1-1-6", "1-1-1"}));

  const MatchSummary& replayed = list->front();
  EXPECT_EQ(replayed.fields, (std::vector<uint16_t>{0x0101, 0x0102}));
  EXPECT_EQ(replayed.rows, 26);
  EXPECT_EQ(replayed.reports, 26);
  EXPECT_EQ(replayed.first, "2026-12-17 10:10:11.123");
  EXPECT_EQ(replayed.last, "2026-12-17 11:00:00.000");
  const std::optional<MatchSummary> mixed = built->Find({2, 1, 7});
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(mixed->rows, 20);
  EXPECT_EQ(mixed->reports, 13);
  EXPECT_FALSE(built->Find({1, 1, 4}).has_value());
  EXPECT_GT(built->MemoryBytes(), 0u);
}

TEST(MatchDirectory, ARowRecordedTwiceCountsOnceAndRowsOutOfOrderKeepTheirPlace) {
  testkit::SqliteK4comm db;
  MatchDirectory directory;
  directory.Build(db.database());
  const MatchKey key{1, 2, 3};
  for (int64_t rowid : {10, 20, 30, 20, 15, 30, 1}) {  // a replay after a failed commit, and so on
    directory.Record(MatchRow{rowid, key, 1, rowid != 15, "t" + std::to_string(rowid)});
  }
  const std::optional<MatchSummary> summary = directory.Find(key);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->rows, 5);
  EXPECT_EQ(summary->reports, 4);
  EXPECT_EQ(summary->first, "t1");
  EXPECT_EQ(summary->last, "t30");
  EXPECT_EQ(directory.Stretches(key, 25),
            (std::vector<RowidStretch>{{1, 1}, {10, 20}}));  // gaps of up to 8 rowids are read
}

TEST(MatchDirectory, StaysUnreadyWhenTheTableCannotBeRead) {
  testkit::SqliteK4comm db;
  ASSERT_TRUE(db.Exec("DROP TABLE k4comm"));
  MatchDirectory directory;
  directory.Build(db.database());
  directory.WaitBuilt();
  EXPECT_FALSE(directory.ready());
  EXPECT_FALSE(directory.List().has_value());
  EXPECT_FALSE(directory.Stretches({1, 1, 1}, 10).has_value());
}

}  // namespace
}  // namespace fieldindex

namespace fieldindex {
// The field log's rows, export and test data, which these tests drive.
using namespace k4fieldlog;  // NOLINT(google-build-using-namespace)
namespace {

// Counts the SQLite virtual machine's steps on every connection the process
// opens while it lives: a measure of the rows a read visits.
class VisitCounter {
 public:
  VisitCounter() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Install)); }
  ~VisitCounter() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Install)); }
  static int64_t steps() { return steps_.load(); }

 private:
  static int Install(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_progress_handler(db, 1, &Step, nullptr);
    return SQLITE_OK;
  }
  static int Step(void*) {
    steps_.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  static inline std::atomic<int64_t> steps_{0};
};

TEST(MatchDirectoryReads, AnExportThroughTheDirectoryVisitsOnlyItsMatchsStretches) {
  VisitCounter counter;
  testkit::SqliteK4comm db;
  MatchDirectory directory;
  directory.Build(db.database());
  // 20 rows of 1-1-5, 2,000 of another match, 20 more of 1-1-5, in one
  // transaction into a new table: rowids 1, 2, ...
  int64_t rowid = 0;
  const std::vector<uint8_t> payload(122, 0);  // the rows' data points into it
  ASSERT_TRUE(db.Exec("BEGIN"));
  const auto store = [&](int64_t num, int rows) {
    for (int i = 0; i < rows; ++i) {
      K4commRow row;
      row.timestamp = "2026-12-17 10:00:00.000";
      row.dir = "R";
      row.fieldset_id = 1;
      row.field_id = 1;
      row.match_round = 1;
      row.match_instance = 1;
      row.match_num = num;
      row.data = payload;
      ASSERT_TRUE(db.Insert(row));
      directory.Record(MatchRowOf(++rowid, row));
    }
  };
  store(5, 20);
  store(6, 2000);
  store(5, 20);
  ASSERT_TRUE(db.Exec("COMMIT"));
  directory.Settle(true);

  const auto visits = [&](const MatchDirectory* through) {
    DatabaseRowSource source(db.database(), through, kRowWindow);
    const int64_t before = VisitCounter::steps();
    int64_t rows = 0;
    const kestrand::Status read = source.ReadExportRows(
        MatchKey{1, 1, 5}, [&](std::span<const ExportRow> chunk) { rows += std::ssize(chunk); });
    EXPECT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(rows, 40);
    return VisitCounter::steps() - before;
  };
  const int64_t whole_table = visits(nullptr);
  const int64_t stretches = visits(&directory);
  // The 2,000 rows between the stretches are not visited.
  EXPECT_LT(stretches * 10, whole_table) << stretches << " steps against " << whole_table;
}

}  // namespace
}  // namespace fieldindex
