// The query parameters: what each accepts and how it is normalized, and the
// 400 message of every bad value.
#include "kestrand/logs/log_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace logs {
namespace {

// A failed parse is reported with its query and gives an empty filter, so the caller's comparison
// can go on without reading a missing value.
LogFilter Parsed(const std::string& query) {
  const kestrand::Result<LogFilter> filter = ParseLogFilter(web::ParseURLEncoded(query));
  EXPECT_TRUE(filter.ok()) << query << ": " << filter.error();
  return filter.ok() ? *filter : LogFilter{};
}

TEST(LogFilterTest, ReadsEveryParameter) {
  LogFilter want;
  want.max_level = 3;
  want.host = "Field 1";
  want.app = "a&b";
  want.client = "c=d";
  want.text = "100% _done_";
  want.since = "2026-12-17 10:05";
  want.until = "2026-12-17 10:05:59.999";
  want.before = 99;
  want.after = 0;
  // The second level would be an error by itself, so this also shows that only the first is looked
  // at. The "T" and the %3A in since come out as a space and a colon, and after=0 is a bound that
  // is set, unlike no bound.
  EXPECT_EQ(Parsed("level=3&host=Field+1&app=a%26b&client=c%3Dd&q=100%25+_done_"
                   "&since=2026-12-17T10%3A05&until=2026-12-17+10:05:59.999&before=99&after=0"
                   "&unknown=x&level=9"),
            want);
  // Empty values are no filter.
  EXPECT_EQ(Parsed("level=&host=&app=&client=&q=&since=&until=&before=&after="), LogFilter{});
}

TEST(LogFilterTest, TakesEveryTimePrefixThatEndsOnAComponent) {
  // One text for each of the seven accepted lengths; all come back unchanged.
  for (const char* prefix : {"2026", "2026-12", "2026-12-17", "2026-12-17 10", "2026-12-17 10:05",
                             "2026-12-17 10:05:59", "2026-12-17 10:05:59.123"}) {
    EXPECT_EQ(Parsed(std::string("since=") + prefix).since, prefix);
  }
  EXPECT_EQ(Parsed("until=2026-12-17T10").until, "2026-12-17 10");
}

TEST(LogFilterTest, AnswersEachBadValueWithTheParameterAndTheValue) {
  // Each error is a part the message must contain, not always the whole. The NUL case stops after
  // the "a", since a C string could not hold the byte that follows.
  const struct {
    std::string query;
    const char* error;
  } cases[] = {
      {"level=9", R"(bad level "9": want a number from 0 to 7)"},
      {"level=-1", R"(bad level "-1": want a number from 0 to 7)"},
      {"level=err", R"(bad level "err": want a number from 0 to 7)"},
      {"before=0", R"(bad before "0": want a row id (a positive integer))"},
      {"before=x", R"(bad before "x": want a row id (a positive integer))"},
      {"before=9223372036854775808",
       R"(bad before "9223372036854775808": want a row id (a positive integer))"},
      {"after=-5", R"(bad after "-5": want a row id (0 or a positive integer))"},
      {"since=2026-1", "bad since \"2026-1\": want a date and time like"},
      {"since=2026-12-17+10:5", "bad since \"2026-12-17 10:5\": want"},
      {"until=2026-12-17+10:05:59.12", "bad until \"2026-12-17 10:05:59.12\": want"},
      {"until=2026-12-17X10", "bad until \"2026-12-17X10\": want"},
      {"until=2026/12/17", "bad until \"2026/12/17\": want"},
      {"q=a%00b", "bad q \"a"},
      {"q=" + std::string(kMaxTextFilterBytes + 1, 'x'), "want at most 1000 bytes"},
  };
  for (const auto& c : cases) {
    const kestrand::Result<LogFilter> filter = ParseLogFilter(web::ParseURLEncoded(c.query));
    ASSERT_FALSE(filter.ok()) << c.query;
    EXPECT_NE(filter.error().find(c.error), std::string::npos) << filter.error();
  }
}

TEST(LogFilterTest, LimitsTheApiRows) {
  EXPECT_EQ(*ParseRowLimit(""), kDefaultPageRows);
  EXPECT_EQ(*ParseRowLimit("1"), 1u);
  EXPECT_EQ(*ParseRowLimit("1000"), 1000u);
  // 0 and 1001 lie just outside the range whose two ends are accepted above.
  for (const char* bad : {"0", "1001", "ten", "-1"}) {
    const kestrand::Result<size_t> limit = ParseRowLimit(bad);
    ASSERT_FALSE(limit.ok()) << bad;
    EXPECT_EQ(limit.error(),
              std::string("bad limit \"") + bad + "\": want a number from 1 to 1000");
  }
}

TEST(LogFilterTest, LinksCarryTheFilterWithoutTheBounds) {
  LogFilter filter = Parsed("q=a+b%26c&level=2&before=5&after=1&since=2026-12-17T10:05");
  // The level comes first though the request had q before it. The '+' was decoded to a space and
  // is written as %20, the '&' inside q stays encoded so that it does not split the pair, and
  // before and after are gone.
  EXPECT_EQ(FilterQuery(filter), "level=2&q=a%20b%26c&since=2026-12-17%2010:05");
  // Parsing the link again gives back the text as first decoded, so following links does not
  // change the filter.
  EXPECT_EQ(Parsed(FilterQuery(filter)).text, "a b&c");
}

}  // namespace
}  // namespace logs
