/*
 * Checks the team links in both directions: names go through TeamPageHref and TeamSegment and must
 * come back from ParseTeamSegment, and malformed segments must give the exact error text.
 */
#include "kestrand/web/team_path.h"

#include <gtest/gtest.h>

#include <string>

namespace web {
namespace {

using namespace std::string_literals;

struct PathCase {
  const char* label;
  std::string team;
  std::string href;
};

// Each name's link, and the segment it decodes to reads back as the name.
TEST(TeamPath, EveryNameHasALinkThatReadsBackAsIt) {
  // The "s" suffix keeps the bytes after the NUL, which a plain literal would lose. The U+FFFD
  // literal is split so that "1" is not read as part of the hex escape.
  const PathCase cases[] = {
      {"plain", "1234A", "/teams/1234A"},
      {"space", "12 A", "/teams/12%20A"},
      {"percent", "50%", "/teams/50%25"},
      {"slash", "a/b", "/teams/a~2Fb"},
      {"tilde", "a~b", "/teams/a~7Eb"},
      {"dot", ".", "/teams/~2E"},
      {"dots", "..", "/teams/~2E."},
      {"dotted name", "a.b", "/teams/a.b"},
      {"nul inside", "a\0b"s, "/teams/a~00b"},
      {"repaired UTF-8",
       "\xEF\xBF\xBD"
       "1",
       "/teams/%EF%BF%BD1"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(TeamPageHref(c.team), c.href);
    // What routing sees: the path percent-decoded.
    const std::string segment = TeamSegment(c.team);
    const kestrand::Result<std::string> parsed = ParseTeamSegment(segment);
    // Stops here on an error, since the next line reads the value.
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(*parsed, c.team);
  }
}

TEST(TeamPath, MalformedSegmentsSayWhatIsWrong) {
  // Each segment gets past the checks made before the one it names: "\xFF" is short enough to
  // reach the UTF-8 check, and 31 bytes is one over the limit.
  const struct {
    std::string segment;
    const char* error;
  } cases[] = {
      {"", "team name is empty"},
      {"a~", "team name \"a~\": \"~\" must be followed by two upper-case hex digits"},
      {"a~2f", "team name \"a~2f\": \"~\" must be followed by two upper-case hex digits"},
      {"~41", "team name \"~41\" must be written as \"A\""},
      {"\xFF", "team name \"\\ufffd\" is not well-formed UTF-8"},
      {std::string(31, 'x'),
       "team name \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\" is longer than 30 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.segment);
    const kestrand::Result<std::string> parsed = ParseTeamSegment(c.segment);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), c.error);
  }
}

}  // namespace
}  // namespace web
