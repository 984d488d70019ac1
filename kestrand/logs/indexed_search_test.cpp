// The search with its index, against the filter applied to every row in
// memory (log_matcher.h, which agrees with the table scan): a log whose
// older part is indexed and whose newer part is not yet, rows whose stored
// times are out of rowid order, and texts that LIKE reads its own way.
// Every filter is walked page by page through `next`, and the count is
// checked beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kestrand/base/stored_time.h"
#include "kestrand/logindex/log_index.h"
#include "kestrand/logs/index_query.h"
#include "kestrand/logs/log_histogram.h"
#include "kestrand/logs/log_matcher.h"
#include "kestrand/logs/log_search.h"
#include "kestrand/logs/testing/log_table.h"
#include "testing/wait.h"

namespace logs {
namespace {

using testkit::LogTable;

// Rows indexed before the index stops, and rows added after it.
constexpr int kIndexedRows = 1500;
constexpr int kLaterRows = 700;

const char* const kMessages[] = {
    "engine started",
    "Needle in the stack",
    "a NEEDLE again",
    "nEeDlE mixed",
    "über alles",
    "Über alles",
    "50% done",
    "x_y written",
    "x%y written",
    "plain \\ backslash",
    "needles and pins",
    "zz",
    "ab",
    "caf\xc3\xa9 au lait",
    "bad \xff\xfe utf8",
    "tab\there",
};

// A made-up row: hosts, apps, clients and levels by turns; times mostly
// rising with the rowid, but host "late" runs 10 minutes behind and some
// rows have no time (year 0001).
LogRow MadeUpRow(int n) {
  // Everything in the row follows from n alone, so a failure can be worked out by hand from the
  // number at the end of the message and the line field.
  LogRow row;
  // Twenty rows share a minute and the seconds rise with n inside it, so the 2200 rows run from
  // 10:00 to 11:49. The first row added after the index stops, n 1500, is at 11:15.
  const int minute = n / 20;
  const bool late = n % 7 == 3;
  // Row 500 is late (500 % 7 is 3): its minute 25 becomes 15, so it is stored as 10:15:20.500
  // right after row 499 at 10:24:19.499. The floor of 0 keeps late rows of the first ten minutes
  // at 10:00 instead of a negative minute.
  const int shown = late ? std::max(0, minute - 10) : minute;
  char time[48];
  std::snprintf(time, sizeof time, "2026-12-17 %02d:%02d:%02d.%03d", 10 + shown / 60, shown % 60,
                n % 60, n % 1000);
  // Rows 5, 102, 199 and so on, 23 in all. Their text sorts before every other time here, so an
  // until bound alone lets them through while any since bound in 2026 drops them.
  row.timestamp = n % 97 == 5 ? "0001-01-01 00:00:00.000" : time;
  row.host = late ? "late" : "host-" + std::to_string(n % 3);
  row.app = n % 2 == 0 ? "app-even" : "app-odd";
  row.client = "client-" + std::to_string(n % 5);
  // The test for 53 comes first, so row 583, a multiple of both 53 and 11, gets level 2. The rest
  // take 4 to 7 by turns, which leaves 238 of the 2200 rows for a filter of level 3.
  row.level = n % 53 == 0 ? 2 : (n % 11 == 0 ? 3 : 4 + n % 4);
  row.logger = "logger";
  row.function = "f";
  row.file = "f.cpp";
  row.line = n;
  // There are 16 messages, so n % 16 picks the text and the parity of n ties each text to one app:
  // "über alles" (4) is always app-even, "Über alles" (5) always app-odd.
  row.message = std::string(kMessages[n % std::size(kMessages)]) + " #" + std::to_string(n);
  return row;
}

class IndexedSearchTest : public ::testing::Test {
 protected:
  // The order matters: the first rows must be in the table and covered by the index before it
  // stops, and the later ones added only after that. If the wait fails, the ASSERT ends the setup
  // and gtest skips the test body.
  void SetUp() override {
    InsertRows(0, kIndexedRows);
    index_ = std::make_unique<logindex::LogIndex>(table_.path());
    index_->Start();
    ASSERT_TRUE(testlib::WaitUntil([&] { return index_->View().covered_to >= kIndexedRows; }));
    // Stopped, it keeps its view: the rows added now are the lag.
    index_->Stop();
    InsertRows(kIndexedRows, kLaterRows);
  }

  // Keeps rows_ a copy of the table in insertion order, with the id the table gave each row.
  // Expected() relies on that order, and the histogram test on the first 1500 rows having ids up
  // to kIndexedRows.
  void InsertRows(int first, int count) {
    for (int n = first; n < first + count; ++n) {
      LogRow row = MadeUpRow(n);
      row.id = table_.Insert(row);
      rows_.push_back(row);
    }
  }

  // The ids the filter passes, newest first, before and after aside.
  std::vector<int64_t> Expected(LogFilter filter) const {
    // The paging bounds are dropped so that the answer is the full list of matches; each test then
    // cuts its own page from it.
    filter.before.reset();
    filter.after.reset();
    std::vector<int64_t> ids;
    for (const LogRow& row : rows_) {
      if (Matches(filter, row)) ids.push_back(row.id);
    }
    // rows_ is oldest first, while a search answers newest first.
    std::reverse(ids.begin(), ids.end());
    return ids;
  }

  SearchResult Search(const LogFilter& filter, size_t rows) {
    SearchLimits limits;
    limits.rows = rows;
    // Generous: a loaded machine must not cut a search short here.
    limits.budget = std::chrono::seconds(30);
    // Goes through the index and the table together. A failed search is reported here and then
    // stands as an empty result, so callers can read it without a check of their own and the page
    // walk comes to an end.
    kestrand::Result<SearchResult> result =
        SearchLogs(table_.reader(), filter, limits, index_.get());
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : SearchResult{};
  }

  LogTable table_;
  std::vector<LogRow> rows_;
  // Declared after table_ so that it is destroyed first, while the table whose path it was given
  // still exists.
  std::unique_ptr<logindex::LogIndex> index_;
};

struct FilterCase {
  const char* name;
  LogFilter filter;
};

// Shared by three tests, so a new case here is walked, read with `after` and drawn as a histogram.
// The filters skip ParseLogFilter and must already be in normalized form: times with a space, not
// a "T", ending on a component.
std::vector<FilterCase> FilterCases() {
  const auto with = [](auto set) {
    LogFilter filter;
    set(filter);
    return filter;
  };
  return {
      {"everything", {}},
      {"level 3", with([](LogFilter& f) { f.max_level = 3; })},
      {"level 6", with([](LogFilter& f) { f.max_level = 6; })},
      {"host", with([](LogFilter& f) { f.host = "host-1"; })},
      {"unknown host", with([](LogFilter& f) { f.host = "nowhere"; })},
      {"app and client", with([](LogFilter& f) {
         // Odd n with n % 5 equal to 2 means n ends in 7: rows 7, 17, 27 and on, one in ten,
         // spread over both the indexed and the later part.
         f.app = "app-odd";
         f.client = "client-2";
       })},
      {"text, any case", with([](LogFilter& f) { f.text = "needle"; })},
      {"text, upper case asked", with([](LogFilter& f) { f.text = "NEEDLE"; })},
      {"u umlaut is not U umlaut", with([](LogFilter& f) { f.text = "über"; })},
      {"U umlaut", with([](LogFilter& f) { f.text = "Über"; })},
      {"percent is literal", with([](LogFilter& f) { f.text = "% d"; })},
      {"underscore is literal", with([](LogFilter& f) { f.text = "x_y"; })},
      {"backslash", with([](LogFilter& f) { f.text = "n \\ b"; })},
      {"quote", with([](LogFilter& f) { f.text = "a \"b"; })},
      {"two bytes of one character", with([](LogFilter& f) { f.text = "é au"; })},
      {"ill-formed UTF-8", with([](LogFilter& f) { f.text = "\xff\xfe utf"; })},
      {"text in no row", with([](LogFilter& f) { f.text = "found nowhere"; })},
      {"one character", with([](LogFilter& f) { f.text = "z"; })},
      {"two characters", with([](LogFilter& f) { f.text = "Ab"; })},
      {"two characters of three bytes", with([](LogFilter& f) { f.text = "é "; })},
      {"level and text", with([](LogFilter& f) {
         f.max_level = 3;
         f.text = "alles";
       })},
      {"an hour, senders out of order", with([](LogFilter& f) {
         // Rows on time match for n 400 to 1199, but late ones for 600 to 1399. Neither end of the
         // range is a clean cut in rowid order, so a read that stopped at the first row out of
         // range would miss some.
         f.since = "2026-12-17 10:20";
         f.until = "2026-12-17 10:59";
       })},
      {"since only", with([](LogFilter& f) { f.since = "2026-12-17 11:30:00"; })},
      {"until the zero time", with([](LogFilter& f) { f.until = "0001"; })},
      {"late host in a minute", with([](LogFilter& f) {
         // Both ends are inclusive prefixes, so the same text twice means that whole minute. Late
         // rows showing 10:40 were made in minute 50: n 1004, 1011 and 1018, lying among
         // neighbours stored at 10:50.
         f.host = "late";
         f.since = "2026-12-17 10:40";
         f.until = "2026-12-17 10:40";
       })},
      {"everything at once", with([](LogFilter& f) {
         // "alles" is in texts 4 and 5, and app-even leaves only n % 16 equal to 4. The since
         // bound drops rows such as 84 (10:04) and lets in row 100 (10:05:40.100); until "11"
         // covers the whole hour, so matches go on to the end of the table.
         f.max_level = 6;
         f.app = "app-even";
         f.text = "alles";
         f.since = "2026-12-17 10:05";
         f.until = "2026-12-17 11";
       })},
  };
}

TEST_F(IndexedSearchTest, EveryFilterWalkedByNextVisitsEveryMatchingRowOnceNewestFirst) {
  for (const FilterCase& test : FilterCases()) {
    SCOPED_TRACE(test.name);
    const std::vector<int64_t> expected = Expected(test.filter);
    std::vector<int64_t> walked;
    LogFilter page = test.filter;
    // With no filter, 2200 rows at 37 a page take 60 pages. The limit of 1000 only ends the walk
    // if `next` never comes back empty.
    for (int pages = 0; pages < 1000; ++pages) {
      const SearchResult result = Search(page, 37);
      EXPECT_TRUE(result.complete);
      // Compared with the full list on every page, although `before` moves down: the count must
      // not depend on where the page starts.
      EXPECT_EQ(result.matched, static_cast<int64_t>(expected.size()));
      EXPECT_FALSE(result.matched_at_least);
      for (const LogRow& row : result.rows) walked.push_back(row.id);
      if (!result.next) break;
      page.before = result.next;
    }
    EXPECT_EQ(walked, expected);
  }
}

TEST_F(IndexedSearchTest, AfterGivesTheRowsJustAfterItNewestFirst) {
  for (const FilterCase& test : FilterCases()) {
    SCOPED_TRACE(test.name);
    const std::vector<int64_t> expected = Expected(test.filter);
    // From below the indexed part's end, so a page spans both parts.
    for (const int64_t after :
         {int64_t{0}, int64_t{kIndexedRows - 40}, int64_t{kIndexedRows + 300}}) {
      LogFilter filter = test.filter;
      filter.after = after;
      std::vector<int64_t> just_after;
      // expected is newest first, so going through it backwards meets the oldest ids first and
      // takes the 25 nearest above `after`. For app-odd with client-2 and after 1460 these are ids
      // 1468, 1478 and on to 1708, from both parts.
      for (auto id = expected.rbegin(); id != expected.rend() && just_after.size() < 25; ++id) {
        if (*id > after) just_after.push_back(*id);
      }
      std::reverse(just_after.begin(), just_after.end());
      std::vector<int64_t> found;
      for (const LogRow& row : Search(filter, 25).rows) found.push_back(row.id);
      EXPECT_EQ(found, just_after) << "after " << after;
    }
  }
}

TEST_F(IndexedSearchTest, HistogramCountsTheIndexedRowsOfEachBucket) {
  SearchLimits limits;
  limits.budget = std::chrono::seconds(30);
  for (const FilterCase& test : FilterCases()) {
    SCOPED_TRACE(test.name);
    kestrand::Result<LogHistogram> histogram =
        DrawLogHistogram(table_.reader(), index_.get(), test.filter, limits);
    // Texts of one or two characters give no histogram but an error of this kind, whereas the
    // search still has to answer them.
    if (!IndexServes(test.filter)) {
      ASSERT_FALSE(histogram.ok());
      EXPECT_EQ(histogram.status().kind(), kHistogramUnavailable);
      continue;
    }
    ASSERT_TRUE(histogram.ok()) << histogram.error();
    EXPECT_TRUE(histogram->complete);
    // Counts all rows past the index, whatever the filter, hence 700 in every case.
    EXPECT_EQ(histogram->unindexed_rows, kLaterRows);
    ASSERT_EQ(histogram->starts.size(), histogram->counts.size());
    EXPECT_LE(histogram->starts.size(), kMaxBuckets + 1);
    // Each indexed row that passes, with a real time, in its bucket.
    std::vector<int64_t> expected(histogram->counts.size(), 0);
    for (const LogRow& row : rows_) {
      // Leaves out what the histogram must not count: rows added after the index stopped, rows the
      // filter drops, and the zero times, which sort below "0002" as text.
      if (row.id > kIndexedRows || !Matches(test.filter, row) || row.timestamp < "0002") continue;
      const int64_t millis = logtime::WallClockMillis(*logtime::ParseStoredTime(row.timestamp));
      // Must come before front() is read. A filter that passes no indexed row with a real time
      // never gets here, so it may have no buckets.
      ASSERT_FALSE(histogram->starts.empty()) << row.timestamp;
      const int64_t bucket = (millis - histogram->starts.front()) / histogram->bucket_ms;
      ASSERT_GE(bucket, 0) << row.timestamp;
      ASSERT_LT(bucket, static_cast<int64_t>(expected.size())) << row.timestamp;
      ++expected[static_cast<size_t>(bucket)];
    }
    EXPECT_EQ(histogram->counts, expected);
  }
}

// Characters count, not bytes: "é " is three bytes and "éé" four, yet both are two characters and
// refused. An empty text is served because it sets no text condition.
TEST_F(IndexedSearchTest, IndexServesTextsOfThreeCharactersOrMore) {
  LogFilter filter;
  for (const auto& [text, served] : std::vector<std::pair<std::string, bool>>{{"", true},
                                                                              {"z", false},
                                                                              {"ab", false},
                                                                              {"é ", false},
                                                                              {"abc", true},
                                                                              {"éé", false},
                                                                              {"ééé", true}}) {
    filter.text = text;
    EXPECT_EQ(IndexServes(filter), served) << text;
  }
}

TEST(IndexedSearchCountTest, CountsExactlyUpToTheCapThenAtLeast) {
  LogTable table;
  table.InsertSamples(0, static_cast<int>(kMatchedCap) + 500);
  logindex::LogIndex index(table.path());
  index.Start();
  // The second condition keeps an index that has taken in nothing yet from passing as caught up.
  ASSERT_TRUE(testlib::WaitUntil([&] { return index.lag_rows() == 0 && index.rows() > 0; }));
  SearchLimits limits;
  limits.budget = std::chrono::seconds(30);
  // Captures limits by reference, so the changes made to the budget and window further down apply
  // to later calls.
  const auto search = [&](const LogFilter& filter, logindex::LogIndex* with) {
    kestrand::Result<SearchResult> result = SearchLogs(table.reader(), filter, limits, with);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : SearchResult{};
  };
  LogFilter all;
  SearchResult result = search(all, &index);
  EXPECT_EQ(result.matched, kMatchedCap);
  EXPECT_TRUE(result.matched_at_least);
  // Stopping the count at its cap does not make the page itself incomplete.
  EXPECT_TRUE(result.complete);

  LogFilter some;
  some.text = "message 99";  // 99, 990..999, 9900..9999: 111 rows
  result = search(some, &index);
  EXPECT_EQ(result.matched, 111);
  EXPECT_FALSE(result.matched_at_least);

  // Without the index and out of budget at once: a lower bound, the rows
  // shown at least.
  limits.budget = std::chrono::nanoseconds(0);
  limits.first_window = 64;
  result = search(some, nullptr);
  EXPECT_FALSE(result.complete);
  EXPECT_TRUE(result.matched_at_least);
  EXPECT_GE(result.matched, static_cast<int64_t>(result.rows.size()));
  // Fewer than the 111 real matches shows that the scan did stop early.
  EXPECT_LT(result.matched, 111);
}

}  // namespace
}  // namespace logs
