// The match directory at its edges: rows taken back after a rollback, the
// bounds under a flood of identities, the paged list, and a build that
// fails and is tried again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrand/k4fieldlog/database_rows.h"
#include "kestrand/fieldindex/match_directory.h"
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"
#include "testing/wait.h"

namespace fieldindex {
// The field log's rows, export and test data, which these tests drive.
using namespace k4fieldlog;  // NOLINT(google-build-using-namespace)
namespace {

constexpr char kTime[] = "2026-12-17 10:00:00.000";

MatchRow Row(int64_t rowid, MatchKey key, FieldKey field = MakeFieldKey(1, 1), bool report = true) {
  return MatchRow{rowid, key, field, report, kTime};
}

// A directory on an empty table: ready at once.
class ReadyDirectory {
 public:
  explicit ReadyDirectory(DirectoryLimits limits = {}) : directory(limits) {
    directory.Build(db.database());
  }
  testkit::SqliteK4comm db;
  MatchDirectory directory;
};

struct Counts {
  int64_t rows, reports;
  std::vector<RowidStretch> stretches;
  bool operator==(const Counts&) const = default;
};

std::optional<Counts> CountsOf(const MatchDirectory& directory, const MatchKey& key) {
  const std::optional<MatchSummary> found = directory.Find(key);
  if (!found) return std::nullopt;
  return Counts{found->rows, found->reports, *directory.Stretches(key, INT64_MAX)};
}

TEST(MatchDirectoryTakeBack, ARolledBackBatchLeavesTheDirectoryAsItWasBeforeIt) {
  ReadyDirectory held;
  MatchDirectory& directory = held.directory;
  const MatchKey old_match{1, 1, 1}, new_match{1, 1, 2};
  for (int64_t rowid : {10, 20, 30}) directory.Record(Row(rowid, old_match));
  directory.Settle(true);
  const std::optional<Counts> committed = CountsOf(directory, old_match);
  const std::optional<MatchSummary> before = directory.Find(old_match);

  // A batch that appends, inserts below the last row, adds a field and a
  // new identity, then is rolled back.
  directory.Record(MatchRow{40, old_match, MakeFieldKey(2, 2), false, "2026-12-17 11:00:00.000"});
  directory.Record(MatchRow{15, old_match, MakeFieldKey(1, 1), true, "2026-12-17 09:00:00.000"});
  directory.Record(Row(41, new_match));
  ASSERT_EQ(directory.Find(old_match)->rows, 5);
  directory.Settle(false);

  EXPECT_EQ(CountsOf(directory, old_match), committed);
  const std::optional<MatchSummary> after = directory.Find(old_match);
  EXPECT_EQ(after->fields, before->fields);
  EXPECT_EQ(after->first, before->first);
  EXPECT_EQ(after->last, before->last);
  EXPECT_FALSE(directory.Find(new_match).has_value());
  EXPECT_EQ(directory.Stretches(new_match, INT64_MAX), std::vector<RowidStretch>{});
  EXPECT_EQ(directory.MatchCount(), 1u);

  // The replay stores them again, under new rowids, and commits.
  directory.Record(Row(42, old_match));
  directory.Record(Row(43, new_match));
  directory.Settle(true);
  EXPECT_EQ(directory.Find(old_match)->rows, 4);
  EXPECT_EQ(directory.Find(new_match)->rows, 1);
}

TEST(MatchDirectoryLimits, AFloodOfIdentitiesDropsTheSmallestAndKeepsTheTournament) {
  DirectoryLimits limits;
  limits.max_matches = 64;
  ReadyDirectory held(limits);
  MatchDirectory& directory = held.directory;
  int64_t rowid = 0;
  // Eight real matches of 50 rows each, then a flood of 1000 one-row
  // identities with a real match's rows still coming among them.
  for (int64_t num = 1; num <= 8; ++num) {
    for (int i = 0; i < 50; ++i) directory.Record(Row(++rowid, {2, 1, num}));
    directory.Settle(true);
  }
  for (int64_t flood = 0; flood < 1000; ++flood) {
    directory.Record(Row(++rowid, {7, flood, flood}));
    if (flood % 10 == 0) directory.Record(Row(++rowid, {2, 1, 8}));
    directory.Settle(true);
  }

  EXPECT_LE(directory.MatchCount(), limits.max_matches);
  const DirectoryState state = directory.State();
  EXPECT_TRUE(state.full);
  EXPECT_EQ(state.dropped + directory.MatchCount(), 1008u);
  for (int64_t num = 1; num <= 8; ++num) {
    const std::optional<MatchSummary> match = directory.Find({2, 1, num});
    ASSERT_TRUE(match.has_value()) << num;
    EXPECT_EQ(match->rows, num == 8 ? 150 : 50);
  }
  // The first flood identities went first: they are read from the table,
  // and a row that comes for one later is not recorded.
  EXPECT_TRUE(directory.MayHaveDropped({7, 0, 0}));
  EXPECT_FALSE(directory.Find({7, 0, 0}).has_value());
  EXPECT_FALSE(directory.Stretches({7, 0, 0}, INT64_MAX).has_value());
  directory.Record(Row(++rowid, {7, 0, 0}));
  directory.Settle(true);
  EXPECT_FALSE(directory.Find({7, 0, 0}).has_value());
  EXPECT_FALSE(directory.MayHaveDropped({9, 9, 9}));
  EXPECT_EQ(directory.Stretches({9, 9, 9}, INT64_MAX), std::vector<RowidStretch>{});
}

TEST(MatchDirectoryLimits, RowListsPastTheirBytesDropTheMatchesWithFewestRows) {
  DirectoryLimits limits;
  limits.max_row_list_bytes = 800;
  ReadyDirectory held(limits);
  MatchDirectory& directory = held.directory;
  int64_t rowid = 0;
  for (int64_t num = 1; num <= 4; ++num) {
    for (int64_t i = 0; i < 100 * num; ++i) directory.Record(Row(++rowid, {1, 1, num}));
    directory.Settle(true);
  }
  EXPECT_FALSE(directory.Find({1, 1, 1}).has_value());
  EXPECT_FALSE(directory.Find({1, 1, 2}).has_value());
  EXPECT_TRUE(directory.Find({1, 1, 4}).has_value());
  EXPECT_EQ(directory.State().dropped, 2u);
}

// Matches numbered 1..count, each on field 1-(num % 3), round num % 2,
// recorded in turn so the last is the newest.
void Fill(MatchDirectory& directory, int64_t count) {
  for (int64_t num = 1; num <= count; ++num) {
    directory.Record(Row(num, {num % 2, 1, num}, MakeFieldKey(1, static_cast<uint8_t>(num % 3))));
  }
  directory.Settle(true);
}

MatchPageQuery Query(size_t limit, std::optional<FieldKey> field = std::nullopt,
                     std::optional<int64_t> round = std::nullopt) {
  MatchPageQuery query;
  query.limit = limit;
  query.field = field;
  query.round = round;
  return query;
}

std::vector<int64_t> Walk(const MatchDirectory& directory, MatchPageQuery query) {
  std::vector<int64_t> seen;
  for (;;) {
    const std::optional<MatchPage> page = directory.Page(query);
    if (!page) return {-1};
    EXPECT_LE(page->matches.size(), query.limit);
    for (const MatchSummary& match : page->matches) seen.push_back(match.key.num);
    if (!page->next) return seen;
    query.before = page->next;
  }
}

TEST(MatchDirectoryPage, AWalkByNextShowsEveryMatchOnceNewestFirst) {
  ReadyDirectory held;
  Fill(held.directory, 250);
  struct Case {
    const char* name;
    MatchPageQuery query;
    std::function<bool(int64_t)> admits;
  };
  const Case cases[] = {
      {"everything by 100", Query(100), [](int64_t) { return true; }},
      {"everything by 7", Query(7), [](int64_t) { return true; }},
      {"field 1-2", Query(10, MakeFieldKey(1, 2)), [](int64_t num) { return num % 3 == 2; }},
      {"round 1", Query(1000, std::nullopt, 1), [](int64_t num) { return num % 2 == 1; }},
      {"field 1-0 in round 0", Query(3, MakeFieldKey(1, 0), 0),
       [](int64_t num) { return num % 6 == 0; }},
      {"no such field", Query(100, MakeFieldKey(9, 9)), [](int64_t) { return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int64_t> expected;
    for (int64_t num = 250; num >= 1; --num) {
      if (c.admits(num)) expected.push_back(num);
    }
    EXPECT_EQ(Walk(held.directory, c.query), expected);
  }
  // A page that looks at no more than 30 matches: a filter few pass gives
  // short pages, and the walk still shows each match once.
  DirectoryLimits short_scan;
  short_scan.page_scan = 30;
  ReadyDirectory scanning(short_scan);
  Fill(scanning.directory, 250);
  const std::optional<MatchPage> short_page =
      scanning.directory.Page(Query(20, MakeFieldKey(1, 2)));
  ASSERT_TRUE(short_page.has_value());
  EXPECT_EQ(short_page->matches.size(), 10u);  // 248, 245, ... 221
  EXPECT_EQ(short_page->next, std::optional<int64_t>(221));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("looking at 30 at most: ") + c.name);
    std::vector<int64_t> expected;
    for (int64_t num = 250; num >= 1; --num) {
      if (c.admits(num)) expected.push_back(num);
    }
    EXPECT_EQ(Walk(scanning.directory, c.query), expected);
  }

  // The first page of 100 says where the next starts.
  const std::optional<MatchPage> first = held.directory.Page({});
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->matches.size(), 100u);
  EXPECT_EQ(first->next, std::optional<int64_t>(151));
}

TEST(MatchDirectoryBuild, AFailedBuildIsTriedAgainAndRowsRecordedMeanwhileCountOnce) {
  testkit::SqliteK4comm db;
  const std::vector<uint8_t> payload(4, 0);  // the row's data points into it
  K4commRow row;
  row.timestamp = kTime;
  row.dir = "R";
  row.fieldset_id = 1;
  row.field_id = 1;
  row.match_round = 2;
  row.match_instance = 1;
  row.match_num = 3;
  row.data = payload;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(db.Insert(row));
  ASSERT_TRUE(db.Exec("ALTER TABLE k4comm RENAME TO k4comm_away"));
  DirectoryLimits limits;
  limits.first_retry = std::chrono::milliseconds(20);
  limits.longest_retry = std::chrono::milliseconds(40);
  MatchDirectory directory(limits);
  ::testing::internal::CaptureStderr();
  directory.Build(db.database());
  directory.WaitBuilt();
  EXPECT_FALSE(directory.ready());
  const DirectoryState failed = directory.State();
  EXPECT_NE(failed.error.find("no such table: k4comm"), std::string::npos) << failed.error;
  EXPECT_GE(failed.retry_after.count(), 1);
  EXPECT_FALSE(directory.Page({}).has_value());

  // The table comes back; the receiver stores more rows, each recorded
  // before its commit.
  ASSERT_TRUE(db.Exec("ALTER TABLE k4comm_away RENAME TO k4comm"));
  for (int64_t rowid = 6; rowid <= 8; ++rowid) {
    directory.Record(MatchRowOf(rowid, row));
    ASSERT_TRUE(db.Insert(row));
    directory.Settle(true);
  }
  ASSERT_TRUE(testlib::WaitUntil([&] { return directory.ready(); }));
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(directory.Find({2, 1, 3})->rows, 8);
  EXPECT_EQ(directory.Find({2, 1, 3})->reports, 8);
  EXPECT_EQ(directory.Stretches({2, 1, 3}, INT64_MAX), (std::vector<RowidStretch>{{1, 8}}));
  // One line for the one kind of failure, however often it was tried.
  size_t lines = 0;
  for (size_t at = errors.find("no such table"); at != std::string::npos;
       at = errors.find("no such table", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << errors;
}

}  // namespace
}  // namespace fieldindex
