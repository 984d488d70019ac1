// A time window's read over a real log file: the binary search finds the
// window in a long log whatever untimed rows and wrong clocks lie in it,
// and a read the budget ends goes on through `next` without losing a row.
#include "kestrand/logs/log_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrand/base/log_time.h"
#include "kestrand/logs/testing/log_table.h"

namespace logs {
namespace {

using testkit::LogTable;
using testkit::SampleRow;

// 2026-12-17 10:00:00.000 as wall-clock milliseconds.
constexpr int64_t kStartMillis = 1797501600000;
// 20000 rows at 50 ms span 1000 seconds, and the 30 seconds of kClockSlack equal 600 rows. The
// widened stretch is thus a small part of the log, and the search has to find it.
constexpr int64_t kRowGapMillis = 50;
constexpr int kRows = 20000;
// Starting the product with an int64_t keeps it in 64 bits: 94,608,000,000 does not fit a 32-bit
// int.
constexpr int64_t kThreeYearsMillis = int64_t{3} * 365 * 24 * 3600 * 1000;

// How the n-th row is stamped.
enum class Stamp { kTrue, kZero, kYearsBehind, kSecondsAhead };

// The first rule that fits wins: row 77 divides by both 7 and 11 and gets the zero time, row 55 is
// years behind, row 10 is seconds ahead.
Stamp StampOf(int n) {
  // 3000 rows are far more than one probe reads, so probes well inside this stretch find no time
  // at all and the search must fall back on its rule for untimed probes.
  if (n >= 8000 && n < 11000) return Stamp::kZero;  // a stretch without times
  if (n % 7 == 0) return Stamp::kZero;
  if (n % 11 == 0) return Stamp::kYearsBehind;
  if (n % 5 == 0) return Stamp::kSecondsAhead;
  return Stamp::kTrue;
}

std::string TimeOf(int n) {
  const int64_t arrived = kStartMillis + n * kRowGapMillis;
  switch (StampOf(n)) {
    case Stamp::kZero:
      return "0001-01-01 00:00:00.000";
    case Stamp::kYearsBehind:
      return logtime::FormatWallClock(arrived - kThreeYearsMillis);
    case Stamp::kSecondsAhead:
      // Five seconds lie within kClockSlack, so a window has to find these rows although they are
      // stored 100 rows before others of the same time.
      return logtime::FormatWallClock(arrived + 5000);
    case Stamp::kTrue:
      break;
  }
  return logtime::FormatWallClock(arrived);
}

class LogWindowTest : public ::testing::Test {
 protected:
  // Writes all rows in one transaction, as SQLite would otherwise commit each insert by itself.
  // times_ and levels_ keep the same values in memory, and Expected answers from them without
  // touching the code under test.
  void FillLongLog() {
    db::Connection connection = std::move(table_.writer().Acquire()).value();
    ASSERT_TRUE(connection.Exec("BEGIN").ok());
    for (int n = 0; n < kRows; ++n) {
      LogRow row = SampleRow(n, n % 13 == 0 ? 3 : 6);
      row.timestamp = TimeOf(n);
      times_.push_back(row.timestamp);
      levels_.push_back(row.level);
      db::Statement insert = std::move(connection.Prepare(kestrand::InsertLogRowSql())).value();
      ASSERT_TRUE(kestrand::BindLogRow(insert, row).ok());
      ASSERT_TRUE(insert.Run().ok());
    }
    ASSERT_TRUE(connection.Exec("COMMIT").ok());
  }

  // The ids a whole-table read finds in `window` (rowid n + 1 is row n).
  std::vector<int64_t> Expected(const TimeWindow& window, int64_t max_level = 7) const {
    std::vector<int64_t> ids;
    for (size_t n = 0; n < times_.size(); ++n) {
      // The texts have a fixed width from year to millisecond, so comparing them as strings
      // compares the times. The zero time sorts below the windows used here and drops out by
      // itself.
      if (times_[n] >= window.since() && times_[n] <= window.until() && levels_[n] <= max_level) {
        ids.push_back(static_cast<int64_t>(n) + 1);
      }
    }
    return ids;
  }

  // Every id of `request`'s window, following `next`; the reads it took.
  std::vector<int64_t> ReadAll(WindowRequest request, const SearchLimits& limits, int& reads) {
    std::vector<int64_t> ids;
    // The bound ends the loop if `next` ever stopped moving forward; the ids gathered by then
    // would not match the expected ones.
    for (reads = 1; reads < 100000; ++reads) {
      kestrand::Result<WindowResult> result = ReadLogWindow(table_.reader(), request, limits);
      EXPECT_TRUE(result.ok()) << result.error();
      if (!result.ok()) break;
      EXPECT_LE(result->rows.size(), request.rows);
      for (const LogRow& row : result->rows) ids.push_back(row.id);
      if (result->complete) {
        EXPECT_FALSE(result->next.has_value());
        break;
      }
      EXPECT_TRUE(result->next.has_value());
      // `request` is a copy, so the caller's own request keeps its start and can be read again.
      request.after = result->next;
    }
    return ids;
  }

  LogTable table_;
  std::vector<std::string> times_;
  std::vector<int64_t> levels_;
};

TEST_F(LogWindowTest, FindsTheWindowsRowsAmongUntimedRowsAndWrongClocks) {
  FillLongLog();
  const struct {
    const char* name;
    int64_t since_row;  // the window from this row's arrival...
    int64_t until_row;  // ...to this one's
  } cases[] = {
      {"early", 100, 600},
      {"middle", 4000, 4400},
      {"across the untimed stretch", 7900, 11100},
      {"just after the untimed stretch", 11000, 11020},
      {"late", 19000, 19999},
      {"beyond the end", 25000, 26000},
      {"before the start", -4000, -10},
  };
  // Rows may match from outside the named range: row 10 is stamped 5 seconds ahead, at row 110's
  // arrival, and so belongs to "early". The last two windows lie wholly outside the log and must
  // come back empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRequest request;
    request.window = {kStartMillis + c.since_row * kRowGapMillis,
                      kStartMillis + c.until_row * kRowGapMillis};
    int reads = 0;
    EXPECT_EQ(ReadAll(request, {}, reads), Expected(request.window));
    // Only rows whose number divides by 13 have level 3, so the second read must carry the level
    // filter through the same stretch.
    request.max_level = 3;
    EXPECT_EQ(ReadAll(request, {}, reads), Expected(request.window, 3));
  }
}

TEST_F(LogWindowTest, ManyRowsComeAPageAtATimeThroughNext) {
  FillLongLog();
  WindowRequest request;
  request.window = {kStartMillis + 1000 * kRowGapMillis, kStartMillis + 4000 * kRowGapMillis};
  const std::vector<int64_t> expected = Expected(request.window);
  ASSERT_GT(expected.size(), 3 * kMaxWindowRows);
  kestrand::Result<WindowResult> first = ReadLogWindow(table_.reader(), request);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->rows.size(), kMaxWindowRows);
  EXPECT_FALSE(first->complete);
  EXPECT_EQ(first->next, first->rows.back().id);
  // searched_to is for reads that the budget ended; a page that is merely full leaves it unset.
  EXPECT_FALSE(first->searched_to.has_value());
  int reads = 0;
  EXPECT_EQ(ReadAll(request, {}, reads), expected);
  // Division rounded up: 1501 rows would take (1501 + 499) / 500 = 4 reads and 1500 rows 3, so a
  // last page that is exactly full must not cause an empty extra read.
  EXPECT_EQ(static_cast<size_t>(reads), (expected.size() + kMaxWindowRows - 1) / kMaxWindowRows);
}

TEST_F(LogWindowTest, AReadOutOfTimeSaysHowFarItGotAndGoesOnWithoutLosingARow) {
  FillLongLog();
  SearchLimits spent;
  spent.budget = std::chrono::nanoseconds(0);
  // The three sizes are equal, so the scan cannot grow or shrink its window and a spent budget
  // ends each read after a short stretch.
  spent.first_window = 16;
  spent.min_window = 16;
  spent.max_window = 16;
  WindowRequest request;
  request.window = {kStartMillis + 3000 * kRowGapMillis, kStartMillis + 3200 * kRowGapMillis};
  kestrand::Result<WindowResult> first = ReadLogWindow(table_.reader(), request, spent);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_FALSE(first->complete);
  ASSERT_TRUE(first->next.has_value());
  ASSERT_TRUE(first->searched_to.has_value());
  EXPECT_EQ(first->searched_to->id, *first->next);
  // Rowids start at 1 and times_ at 0, so rowid r is found at index r - 1.
  EXPECT_EQ(first->searched_to->timestamp, times_[static_cast<size_t>(*first->next - 1)]);
  int reads = 0;
  EXPECT_EQ(ReadAll(request, spent, reads), Expected(request.window));
  // The window and its slack on both sides cover roughly 1400 rowids, so reads this short must
  // number well over ten. One or two would mean that the budget was not applied.
  EXPECT_GT(reads, 10);
}

TEST_F(LogWindowTest, AnEmptyLogAndAnEmptyWindowHoldNoRows) {
  WindowRequest request;
  request.window = {kStartMillis, kStartMillis + 1000};
  kestrand::Result<WindowResult> empty = ReadLogWindow(table_.reader(), request);
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->rows.empty());
  EXPECT_TRUE(empty->complete);
  // `end` stays unset only for an empty table, which sets that case apart from a window without
  // rows.
  EXPECT_FALSE(empty->end.has_value());

  table_.InsertSamples(1, 5);
  LogRow untimed = SampleRow(6);
  untimed.timestamp = "0001-01-01 00:00:00.000";
  table_.Insert(untimed);
  // A window that ends before it starts; and one around the zero time,
  // which no row falls in.
  for (const TimeWindow window : {TimeWindow{kStartMillis, kStartMillis - 1},
                                  TimeWindow{-62135596800000 - 1000, -62135596800000 + 1000}}) {
    request.window = window;
    kestrand::Result<WindowResult> none = ReadLogWindow(table_.reader(), request);
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_TRUE(none->rows.empty()) << window.since();
    EXPECT_TRUE(none->complete);
  }
}

}  // namespace
}  // namespace logs
