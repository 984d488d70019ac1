/*
 * Runs tables of stored texts through the parser and compares the printed text, the milliseconds
 * or the count since 1970 with values written out by hand. The printing table covers both readable
 * and unreadable texts, while the other two tables hold readable ones only, since their loops need
 * a parsed time to go on.
 */
#include "kestrand/base/stored_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace logtime {
namespace {

TEST(StoredTimeText, KeepsTheWallClockDigitsAndDropsTheFraction) {
  // The unreadable rows stop the parser at different points. "1715000000" yields the year 1715 and
  // then fails for want of a "-", "2024-5-06" fails because "5-" is not two digits, and
  // "12:34:56." has no digit after the dot. "2024-05-06 24:00:00" is read to its end and fails
  // only in the range check, as does 1900-02-29, because 1900 is divisible by 100 but not by 400.
  const struct {
    std::string stored;
    std::string printed;
  } cases[] = {
      {"2024-05-06 12:34:56.789", "2024-05-06 12:34:56"},
      {"2024-05-06 12:34:56.999", "2024-05-06 12:34:56"},  // dropped, not rounded
      {"2024-05-06 23:59:59.999999999", "2024-05-06 23:59:59"},
      {"2024-05-06 12:34:56", "2024-05-06 12:34:56"},
      {"2024-05-06T12:34:56.5", "2024-05-06 12:34:56"},
      {"2024-05-06 12:34", "2024-05-06 12:34:00"},
      {"2024-05-06T12:34", "2024-05-06 12:34:00"},
      {"2024-05-06", "2024-05-06 00:00:00"},
      {"2024-05-06 12:34:56Z", "2024-05-06 12:34:56"},
      {"2024-05-06 12:34:56.789+02:00", "2024-05-06 12:34:56"},  // no zone conversion
      {"2024-05-06T12:34:56-07:30", "2024-05-06 12:34:56"},
      {"2024-02-29 00:00:00.000", "2024-02-29 00:00:00"},
      {"2000-02-29 00:00:00", "2000-02-29 00:00:00"},
      // Unreadable: the zero time.
      {"", "0001-01-01 00:00:00"},
      {"garbage", "0001-01-01 00:00:00"},
      {"12:34:56", "0001-01-01 00:00:00"},
      {"2024-5-06 12:34:56", "0001-01-01 00:00:00"},
      {"2024-05-06 12:34:56.", "0001-01-01 00:00:00"},
      {"2024-05-06 12:34:5", "0001-01-01 00:00:00"},
      {"2024-05-06 12:34:56 ", "0001-01-01 00:00:00"},
      {"2024-05-06 24:00:00", "0001-01-01 00:00:00"},
      {"2024-05-06 12:60:00", "0001-01-01 00:00:00"},
      {"2024-05-06 12:34:60", "0001-01-01 00:00:00"},
      {"2024-13-01", "0001-01-01 00:00:00"},
      {"2024-00-01", "0001-01-01 00:00:00"},
      {"2023-02-29", "0001-01-01 00:00:00"},
      {"1900-02-29", "0001-01-01 00:00:00"},
      {"2024-04-31", "0001-01-01 00:00:00"},
      {"2024-05-06 12:34:56+2:00", "0001-01-01 00:00:00"},
      {"1715000000", "0001-01-01 00:00:00"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message; a failed EXPECT_EQ does not stop the loop, so the
    // remaining rows still run.
    SCOPED_TRACE("stored \"" + c.stored + "\"");
    EXPECT_EQ(StoredTimeText(c.stored), c.printed);
  }
}

TEST(ParseStoredTime, ReadsTheFractionAsMilliseconds) {
  const struct {
    std::string stored;
    int millis;
  } cases[] = {
      {"2024-05-06 12:34:56.789", 789},     {"2024-05-06 12:34:56.5", 500},
      {"2024-05-06 12:34:56.05", 50},       {"2024-05-06 12:34:56.999999", 999},  // cut, not rounded
      {"2024-05-06 12:34:56", 0},           {"2024-05-06", 0},
      {"2024-05-06 12:34:56.123+02:00", 123},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("stored \"" + c.stored + "\"");
    const std::optional<StoredTime> time = ParseStoredTime(c.stored);
    // Ends the test here if the text was not read, since the next line dereferences `time`.
    ASSERT_TRUE(time.has_value());
    EXPECT_EQ(time->millis, c.millis);
  }
  // Compares all seven fields at once, so a value that lands in the wrong field shows up too.
  EXPECT_EQ(ParseStoredTime("2024-05-06 12:34:56.789"),
            (StoredTime{2024, 5, 6, 12, 34, 56, 789}));
  EXPECT_FALSE(ParseStoredTime("2023-02-29 00:00:00").has_value());
  EXPECT_FALSE(ParseStoredTime("not a time").has_value());
}

TEST(WallClockMillis, CountsFromTheEpochAcrossDaysMonthsAndLeapYears) {
  // The 2000-03-01 row is 11017 days of 86400000 ms: 10957 up to the start of 2000, then 31 and
  // 29. Without the leap day it would be one day less.
  const struct {
    std::string stored;
    int64_t millis;
  } cases[] = {
      {"1970-01-01 00:00:00.000", 0},
      {"1970-01-01 00:00:01.250", 1250},
      {"1970-01-02 00:00:00", 86400000},
      {"2000-03-01 00:00:00", 951868800000},  // after a leap day of a year divisible by 400
      {"2024-05-06 12:34:56.789", 1714998896789},
      {"1969-12-31 23:59:59.999", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("stored \"" + c.stored + "\"");
    // value() throws for a text that cannot be read, so a bad row fails the test instead of being
    // counted as some default time.
    EXPECT_EQ(WallClockMillis(ParseStoredTime(c.stored).value()), c.millis);
  }
  // Across midnight and a month's end, one match may span both.
  EXPECT_EQ(WallClockMillis(ParseStoredTime("2024-03-01 00:00:00.100").value()) -
                WallClockMillis(ParseStoredTime("2024-02-29 23:59:59.900").value()),
            200);
}

}  // namespace
}  // namespace logtime
