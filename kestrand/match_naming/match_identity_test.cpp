/*
 * Pins down the exact texts of the naming functions and the errors of the parser. Names are
 * checked against fixed strings, valid keys are also sent through MatchName and back, and
 * malformed names are compared with the whole error message, so a change of wording in the parser
 * or in the range check it calls fails here.
 */
#include "kestrand/match_naming/match_identity.h"

#include <gtest/gtest.h>

#include <string>

namespace matches {
namespace {

TEST(RoundName, NamesTheRoundsOfTheQueryFormAndNumbersTheRest) {
  // 6 and 7 lie between named rounds and 0 and 255 lie outside them, so both kinds of unnamed
  // number are covered.
  const std::pair<int64_t, std::string> cases[] = {
      {1, "Qualification"}, {2, "Round of 16"}, {3, "Quarterfinals"}, {4, "Semifinals"},
      {5, "Finals"},        {8, "Practice"},    {0, "Round 0"},       {6, "Round 6"},
      {7, "Round 7"},       {255, "Round 255"},
  };
  for (const auto& [round, name] : cases) EXPECT_EQ(RoundName(round), name) << round;
}

TEST(MatchNames, FieldsStationsAndTitles) {
  EXPECT_EQ(FieldName(k4fieldlog::MakeFieldKey(1, 2)), "Field 1-2");
  EXPECT_EQ(FieldName(0), "Field 0-0");
  EXPECT_EQ(FieldName(k4fieldlog::MakeFieldKey(255, 255)), "Field 255-255");
  EXPECT_EQ(MatchTitle(MatchKey{1, 1, 5}), "Qualification 1-5");
  EXPECT_EQ(MatchTitle(MatchKey{9, 2, 30}), "Round 9 2-30");
  const char* stations[] = {"Red 1", "Red 2", "Blue 1", "Blue 2"};
  const char* colours[] = {"#CC0000", "#CC0000", "#0000CC", "#0000CC"};
  for (size_t team = 0; team < 4; ++team) {
    EXPECT_EQ(StationName(team), stations[team]);
    EXPECT_EQ(TeamColour(team), colours[team]);
  }
}

TEST(ParseMatchName, ReadsWhatMatchNameWrites) {
  // The last key holds 2^63 - 1 in each part, the largest value the parser accepts.
  const MatchKey keys[] = {{1, 1, 5},
                           {0, 0, 0},
                           {8, 12, 65535},
                           {9223372036854775807, 9223372036854775807, 9223372036854775807}};
  for (const MatchKey& key : keys) {
    const std::string name = MatchName(key);
    SCOPED_TRACE(name);
    const kestrand::Result<MatchKey> parsed = ParseMatchName(name);
    // Must be an ASSERT: it leaves the test on failure, before the result is dereferenced below.
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(*parsed, key);
  }
  EXPECT_EQ(MatchName(MatchKey{1, 2, 3}), "1-2-3");
  // Leading zeros read as the export's form reads them.
  EXPECT_EQ(ParseMatchName("01-001-0005").value(), (MatchKey{1, 1, 5}));
}

TEST(ParseMatchName, SaysWhichPartIsWrong) {
  // The two long numbers fail at different stages. 18446744073709551616 is 2^64, too big for the
  // unsigned 64-bit value, so it is reported as not a decimal. 9223372036854775808 is 2^63, which
  // reads as a number and is then refused by the range check, whose own text follows the quoted
  // name. In "-1-1-5" the leading "-" counts as a separator, so the round is the empty part.
  const std::pair<std::string, std::string> cases[] = {
      {"", "match \"\": not round-instance-number"},
      {"1-1", "match \"1-1\": not round-instance-number"},
      {"15", "match \"15\": not round-instance-number"},
      {"x-1-5", "match \"x-1-5\": round \"x\" is not an unsigned decimal"},
      {"1--5", "match \"1--5\": instance \"\" is not an unsigned decimal"},
      {"1-1-", "match \"1-1-\": number \"\" is not an unsigned decimal"},
      {"1-1-5-7", "match \"1-1-5-7\": number \"5-7\" is not an unsigned decimal"},
      {"1-1-+5", "match \"1-1-+5\": number \"+5\" is not an unsigned decimal"},
      {"1-1- 5", "match \"1-1- 5\": number \" 5\" is not an unsigned decimal"},
      {"-1-1-5", "match \"-1-1-5\": round \"\" is not an unsigned decimal"},
      {"1-1-18446744073709551616",
       "match \"1-1-18446744073709551616\": number \"18446744073709551616\" is not an unsigned "
       "decimal"},
      {"1-9223372036854775808-5",
       "match \"1-9223372036854775808-5\": matchInstance 9223372036854775808 is beyond the "
       "largest database integer 9223372036854775807"},
  };
  for (const auto& [name, error] : cases) {
    SCOPED_TRACE(name);
    const kestrand::Result<MatchKey> parsed = ParseMatchName(name);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), error);
  }
}

}  // namespace
}  // namespace matches
