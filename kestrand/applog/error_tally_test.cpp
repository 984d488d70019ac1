// The error tally on its own: which rows count, under which minute, what a
// rollback takes back, and which row is the newest.
#include "kestrand/applog/error_tally.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace kestrand {
namespace {

using std::chrono::system_clock;

// 2026-12-17 12:00:30 UTC.
constexpr int64_t kNowSeconds = 1797508830;

class ErrorTallyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stored times are text without a zone and the clock is an instant, so the zone is fixed:
    // in UTC kNowSeconds reads 12:00:30, which the cases below assume. tzset makes the C library
    // take up the new TZ.
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }

  StoredLogRow Row(std::string timestamp, int64_t level, std::string message = "m") {
    StoredLogRow row;
    row.timestamp = std::move(timestamp);
    row.level = level;
    row.message = std::move(message);
    return row;
  }

  system_clock::time_point now_ = system_clock::from_time_t(kNowSeconds);
  // The tally asks for the time through the lambda, so a test moves time on by changing now_
  // alone. now_ is declared first and so is set before the tally can read it.
  ErrorTally tally_{[this] { return now_; }};
};

TEST_F(ErrorTallyTest, CountsErrorRowsByTheMinuteOfTheirStoredTime) {
  struct Case {
    const char* name;
    const char* timestamp;
    int64_t level;
    bool counted;
  };
  // Level 3 is the highest that counts, and there is no lower limit. At 12:00:30 the hour is the
  // 60 minutes 11:00 to 12:00, so 11:00:59.999 is in by its minute and 10:59:59.999 is out. Five
  // of the eight rows count.
  const Case cases[] = {
      {"err this minute", "2026-12-17 12:00:10.000", 3, true},
      {"emerg", "2026-12-17 11:30:00.000", 0, true},
      {"below emerg", "2026-12-17 11:30:00.000", -1, true},
      {"warning is no error", "2026-12-17 12:00:00.000", 4, false},
      {"first minute of the hour", "2026-12-17 11:00:59.999", 2, true},
      {"a minute before the hour", "2026-12-17 10:59:59.999", 3, false},
      {"stamped ahead of the clock", "2026-12-18 09:00:00.000", 3, true},
      {"no time of its own", "0001-01-01 00:00:00.000", 3, false},
  };
  int64_t rowid = 0;
  for (const Case& c : cases) tally_.Stored(Row(c.timestamp, c.level), ++rowid);
  EXPECT_EQ(tally_.Since("2026-12-17 11:00").count, 0u) << "counted only once committed";
  tally_.Settle(true);

  uint64_t expected = 0;
  for (const Case& c : cases) expected += c.counted ? 1 : 0;
  EXPECT_EQ(tally_.Since("2026-12-17 11:00").count, expected);
  // The row stamped ahead counts under the clock's minute.
  EXPECT_EQ(tally_.Since("2026-12-17 12:00").count, 2u);
  // The row dated the next day would show here if it were kept under its own time.
  EXPECT_EQ(tally_.Since("2026-12-17 12:01").count, 0u);
  EXPECT_FALSE(tally_.Since("2026-12-17 12:01").newest.has_value());
}

TEST_F(ErrorTallyTest, RolledBackRowsAreForgottenAndTheirReplayCountsOnce) {
  tally_.Stored(Row("2026-12-17 11:50:00.000", 3), 1);
  tally_.Stored(Row("2026-12-17 11:51:00.000", 3), 2);
  // The rollback drops both pending rows; were they still pending, the commit after the replay
  // would count four.
  tally_.Settle(false);
  EXPECT_EQ(tally_.Since("2026-12-17 11:00").count, 0u);
  EXPECT_FALSE(tally_.Since("2026-12-17 11:00").newest.has_value());
  // The writer replays each row and tells of it again.
  tally_.Stored(Row("2026-12-17 11:50:00.000", 3), 3);
  tally_.Stored(Row("2026-12-17 11:51:00.000", 3), 4);
  tally_.Settle(true);
  const ErrorTally::Errors errors = tally_.Since("2026-12-17 11:00");
  EXPECT_EQ(errors.count, 2u);
  ASSERT_TRUE(errors.newest.has_value());
  EXPECT_EQ(errors.newest->id, 4);
}

TEST_F(ErrorTallyTest, NewestIsTheLastStoredOfTheLatestMinuteWithItsMessageCut) {
  tally_.Stored(Row("2026-12-17 11:58:00.000", 3, "first"), 10);
  tally_.Stored(Row("2026-12-17 11:59:10.000", 2, "second"), 11);
  tally_.Settle(true);
  // Within 11:59 the order of storing decides, not the seconds: row 12 at :05 replaces row 11 at
  // :10. Row 13 has the highest rowid but belongs to 11:20, so it adds to the count and leaves the
  // newest alone.
  tally_.Stored(Row("2026-12-17 11:59:05.000", 1, std::string(5000, 'x')), 12);
  tally_.Stored(Row("2026-12-17 11:20:00.000", 3, "late arrival of an older row"), 13);
  tally_.Settle(true);

  ErrorTally::Errors errors = tally_.Since("2026-12-17 11:00");
  EXPECT_EQ(errors.count, 4u);
  ASSERT_TRUE(errors.newest.has_value());
  EXPECT_EQ(errors.newest->id, 12);
  EXPECT_EQ(errors.newest->level, 1);
  // The ellipsis comes on top of the kNewestErrorMessageBytes kept, not out of them.
  EXPECT_EQ(errors.newest->message, std::string(kNewestErrorMessageBytes, 'x') + "\u2026");

  // An hour on, every row has left the window, the newest with them.
  now_ += std::chrono::minutes(61);
  errors = tally_.Since("2026-12-17 12:01");
  EXPECT_EQ(errors.count, 0u);
  EXPECT_FALSE(errors.newest.has_value());
}

}  // namespace
}  // namespace kestrand
