/*
 * Checks the match time texts at the edges where a unit carries over, and the span between stored
 * times.
 */
#include "kestrand/matches/match_time.h"

#include <gtest/gtest.h>

#include <string>

namespace matches {
namespace {

TEST(MatchTimeText, MinutesSecondsAndTenthsCut) {
  // 59999 must stay "0:59.9": rounding would turn it into the next minute. Negative times read as
  // zero.
  const std::pair<int64_t, std::string> cases[] = {
      {0, "0:00.0"},          {99, "0:00.0"},       {100, "0:00.1"},     {999, "0:00.9"},
      {1000, "0:01.0"},       {59999, "0:59.9"},    {60000, "1:00.0"},   {83456, "1:23.4"},
      {4500000, "75:00.0"},   {-1, "0:00.0"},       {-60000, "0:00.0"},
  };
  for (const auto& [millis, text] : cases) EXPECT_EQ(MatchTimeText(millis), text) << millis;
}

TEST(MatchClockText, MinutesAndWholeSeconds) {
  // 135999 is one millisecond short of 2:16 and must still read "2:15".
  const std::pair<int64_t, std::string> cases[] = {
      {0, "0:00"}, {999, "0:00"}, {1000, "0:01"}, {105000, "1:45"}, {135999, "2:15"},
      {36000000, "600:00"}, {-5, "0:00"},
  };
  for (const auto& [millis, text] : cases) EXPECT_EQ(MatchClockText(millis), text) << millis;
}

TEST(StoredMillisBetween, CountsAcrossMidnightAndFailsOnUnreadableTimes) {
  EXPECT_EQ(StoredMillisBetween("2024-05-06 12:00:00.250", "2024-05-06 12:02:15.750"), 135500);
  // 100 ms on each side of midnight, so the date must count as well as the time of day.
  EXPECT_EQ(StoredMillisBetween("2024-05-06 23:59:59.900", "2024-05-07 00:00:00.100"), 200);
  // Times without a fraction are read too, and a reversed pair keeps its sign.
  EXPECT_EQ(StoredMillisBetween("2024-05-06 12:00:01", "2024-05-06 12:00:00"), -1000);
  EXPECT_EQ(StoredMillisBetween("not a time", "2024-05-06 12:00:00"), std::nullopt);
  EXPECT_EQ(StoredMillisBetween("2024-05-06 12:00:00", ""), std::nullopt);
}

}  // namespace
}  // namespace matches
