// The log page's count of matching rows and its histogram's place, rendered
// from search results as the viewer gets them.
#include "kestrand/logs/log_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "kestrand/logs/match_count.h"
#include "kestrand/logs/testing/log_table.h"
#include "kestrand/routes/route_table.h"

namespace logs {
namespace {

// 999 and 1000 sit on either side of the first comma, and 10000 and 999999 try leading groups of
// two and three digits. The smallest int64_t has no positive counterpart, so code that simply
// negated the count would overflow there.
TEST(MatchCountTest, GroupsThousandsWithCommas) {
  const struct {
    int64_t count;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {2013, "2,013"},
      {10000, "10,000"},
      {999999, "999,999"},
      {1234567, "1,234,567"},
      {-1234, "-1,234"},
      {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(GroupThousands(c.count), c.text) << c.count;
}

// The verb and noun follow the number even behind "At least": 1 stays singular in both forms. An
// exact 0 gets words of its own in place of a digit.
TEST(MatchCountTest, SaysHowManyRowsMatchInWords) {
  const struct {
    int64_t matched;
    bool at_least;
    const char* text;
  } cases[] = {
      {0, false, "No rows match"},
      {1, false, "1 row matches"},
      {2, false, "2 rows match"},
      {2013, false, "2,013 rows match"},
      {10000, true, "At least 10,000 rows match"},
      {1, true, "At least 1 row matches"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchCountText(c.matched, c.at_least), c.text) << c.matched << " " << c.at_least;
  }
}

// Renders pages from hand-made results, with no database behind them. The templates are parsed
// anew for each test.
class LogPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kestrand::Result<web::TemplateSet> parsed = ParseLogTemplates(routes::NavLinks(true));
    // A fatal failure here keeps googletest from running the test body, so Render can dereference
    // templates_ without checking it.
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    templates_.emplace(std::move(parsed).value());
  }

  std::string Render(const LogFilter& filter, const SearchResult& result) {
    const kestrand::Result<std::string> page = RenderLogPage(*templates_, filter, result);
    // ASSERT_TRUE needs a function returning void, so this is an EXPECT. A failed render returns
    // an empty string, and the error has been reported by then.
    EXPECT_TRUE(page.ok()) << page.error();
    return page.ok() ? *page : std::string();
  }

  // `matched` is set apart from the number of rows, as a page shows just part of what matches:
  // 2013 matches with 3 rows, for example. `complete`, `next` and `forward` keep their defaults,
  // and tests of an unfinished search set what they need afterwards.
  static SearchResult Found(int64_t matched, bool at_least, int rows) {
    SearchResult result;
    // Counts down so that the highest number comes first, in the newest-first order the page
    // expects.
    for (int n = rows; n >= 1; --n) result.rows.push_back(testkit::SampleRow(n));
    result.matched = matched;
    result.matched_at_least = at_least;
    return result;
  }

  // Empty until SetUp has parsed the templates.
  std::optional<web::TemplateSet> templates_;
};

TEST_F(LogPageTest, ShowsTheCountAboveTheRowsWithTheHistogramOfTheSameFilter) {
  LogFilter filter;
  // The space and angle brackets show both encodings at work: the link carries them as %20, %3C
  // and %3E, and the "&" between its parameters is then escaped to "&amp;" in the HTML.
  filter.text = "fault <b>";
  filter.max_level = 3;
  filter.before = 500;  // a later page: the count and histogram leave paging out
  const std::string page = Render(filter, Found(2013, false, 3));

  const size_t count = page.find(
      "<p class=\"logs-count\" id=\"match-count\" data-matched=\"2013\" "
      "data-at-least=\"false\">2,013 rows match</p>");
  ASSERT_NE(count, std::string::npos) << page;
  const size_t histogram = page.find(
      "data-href=\"/api/logs/histogram?level=3&amp;q=fault%20%3Cb%3E\" data-page=\"/logs/\" "
      "data-query=\"level=3&amp;q=fault%20%3Cb%3E\"");
  ASSERT_NE(histogram, std::string::npos) << page;
  const size_t rows = page.find("<tbody id=\"log-rows\">");
  // Positions in the text stand for the order on the page: count, then histogram, then rows.
  EXPECT_LT(count, histogram);
  EXPECT_LT(histogram, rows);
  EXPECT_NE(page.find("role=\"img\" aria-label="), std::string::npos);
  for (const char* script : {"<script src=\"/static/uPlot.iife.min.js\"></script>",
                             "<script src=\"/static/logs_histogram.js\"></script>",
                             "<link rel=\"stylesheet\" href=\"/static/uPlot.min.css\">"}) {
    EXPECT_NE(page.find(script), std::string::npos) << script;
  }
  // A complete answer has nothing to search further.
  EXPECT_EQ(page.find("Search further"), std::string::npos);
}

TEST_F(LogPageTest, CountsInWordsAndDrawsNoHistogramWithoutMatches) {
  const struct {
    int64_t matched;
    bool at_least;
    int rows;
    const char* count;  // nullptr: no count shown
    bool histogram;
  } cases[] = {
      {0, false, 0, "No rows match", false},
      {1, false, 1, "1 row matches", true},
      {10000, true, 100, "At least 10,000 rows match", true},
      // A lower bound of nothing says nothing.
      {0, true, 0, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.matched);
    const std::string page = Render(LogFilter{}, Found(c.matched, c.at_least, c.rows));
    if (c.count) {
      // The ">" and "</p>" pin the whole text of the element, so "1 row matches" could not be
      // found inside "At least 1 row matches".
      EXPECT_NE(page.find(std::string(">") + c.count + "</p>"), std::string::npos) << page;
    } else {
      EXPECT_EQ(page.find("id=\"match-count\""), std::string::npos) << page;
    }
    EXPECT_EQ(page.find("id=\"histogram\"") != std::string::npos, c.histogram);
    if (c.histogram) {
      // The quote right after the path shows that an empty filter adds no "?" to the link.
      EXPECT_NE(page.find("data-href=\"/api/logs/histogram\" "), std::string::npos) << page;
    }
  }
}

// Two and three characters lie on either side of the index's minimum. The short text loses just
// the histogram; its count is still shown.
TEST_F(LogPageTest, ASearchTextTooShortForTheIndexGetsANoteInPlaceOfTheHistogram) {
  LogFilter filter;
  filter.text = "ab";
  const std::string short_text = Render(filter, Found(3, false, 3));
  EXPECT_NE(short_text.find(">3 rows match</p>"), std::string::npos);
  EXPECT_EQ(short_text.find("id=\"histogram\""), std::string::npos);
  EXPECT_NE(short_text.find("No histogram: the search text needs at least 3 characters."),
            std::string::npos);
  filter.text = "abc";
  const std::string long_enough = Render(filter, Found(3, false, 3));
  EXPECT_NE(long_enough.find("data-href=\"/api/logs/histogram?q=abc\""), std::string::npos);
  EXPECT_EQ(long_enough.find("No histogram"), std::string::npos);
}

// The count can be exact while the search for rows ran out of time, so 40 matches stand beside an
// empty page. `forward` is left at its default, and the link goes back from `next`.
TEST_F(LogPageTest, AnUnfinishedSearchStillOffersToSearchFurtherBesideItsCount) {
  SearchResult result = Found(40, false, 0);
  result.complete = false;
  result.next = 77;
  result.searched_to = SearchEdge{77, "2026-12-17 09:00:00.000"};
  const std::string page = Render(LogFilter{}, result);
  EXPECT_NE(page.find(">40 rows match</p>"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"/logs/?before=77\">Search further</a>"), std::string::npos);
}

}  // namespace
}  // namespace logs
