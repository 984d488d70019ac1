// The list's parameters: what each takes, and for each bad value an error
// that names the parameter and the value.
#include "kestrand/incidents/incident_query.h"

#include <gtest/gtest.h>

#include <string>

namespace incidents {
namespace {

using problems::ProblemKind;

TEST(IncidentQuery, NoParametersIsTheWholeListByDefaultPages) {
  const kestrand::Result<IncidentQuery> query = ParseIncidentQuery("");
  // ASSERT ends the test here on failure, before the lines below would read a query that isn't
  // there; error() is evaluated only then.
  ASSERT_TRUE(query.ok()) << query.error();
  EXPECT_EQ(query->limit, fieldindex::kDefaultIncidentPage);
  EXPECT_EQ(query->before, std::nullopt);
  EXPECT_EQ(query->filter.kind, std::nullopt);
  EXPECT_EQ(query->filter.field, std::nullopt);
  EXPECT_EQ(query->filter.team, std::nullopt);
  EXPECT_EQ(query->filter.since, "");
  EXPECT_EQ(query->filter.until_below, "");
  EXPECT_FALSE(query->filter.ongoing_only);
}

TEST(IncidentQuery, ReadsEveryParameter) {
  // One query covers the decoding as well as the values: + and %2F in team become a space and a
  // slash, since has T and until has + before the hour, unknown=x must cause no error, and the
  // second kind must not replace poorRadio. The limit is the largest one accepted.
  const kestrand::Result<IncidentQuery> query = ParseIncidentQuery(
      "limit=1000&before=1797588672345.7&kind=poorRadio&field=3-12&team=12+A%2F"
      "&since=2026-12-18T10:05&until=2026-12-18+10&ongoing=1&unknown=x&kind=linkLost");
  ASSERT_TRUE(query.ok()) << query.error();
  EXPECT_EQ(query->limit, 1000u);
  EXPECT_EQ(query->before, (fieldindex::IncidentCursor{1797588672345, 7}));
  EXPECT_EQ(query->filter.kind, ProblemKind::kPoorRadio);
  EXPECT_EQ(query->filter.field, k4fieldlog::MakeFieldKey(3, 12));
  EXPECT_EQ(query->filter.team, "12 A/");
  // The T of the query is gone: the bound is held with a space, the form the incidents' own start
  // texts have.
  EXPECT_EQ(query->filter.since, "2026-12-18 10:05");
  // Until is inclusive of its whole prefix: every start in hour 10 is below.
  EXPECT_EQ(query->filter.until_below, "2026-12-18 11");
  EXPECT_TRUE(query->filter.ongoing_only);
}

TEST(IncidentQuery, EmptyValuesAreAbsentAndOngoingZeroIsEverything) {
  const kestrand::Result<IncidentQuery> query =
      ParseIncidentQuery("limit=&before=&kind=&field=&team=&since=&until=&ongoing=0");
  ASSERT_TRUE(query.ok()) << query.error();
  EXPECT_EQ(query->limit, fieldindex::kDefaultIncidentPage);
  EXPECT_EQ(query->filter.kind, std::nullopt);
  EXPECT_EQ(query->filter.team, std::nullopt);
  EXPECT_FALSE(query->filter.ongoing_only);
}

// The names are taken from ProblemName, so a kind renamed there but not accepted by the parser
// fails here. kNoLink is not in the loop because the parser refuses noLink as a filter, which the
// next test checks.
TEST(IncidentQuery, EachKindOfIncidentByItsName) {
  for (const ProblemKind kind : {ProblemKind::kLinkLost, ProblemKind::kLowBattery,
                                 ProblemKind::kPoorRadio, ProblemKind::kFieldSilent}) {
    const std::string name(problems::ProblemName(kind));
    const kestrand::Result<IncidentQuery> query = ParseIncidentQuery("kind=" + name);
    ASSERT_TRUE(query.ok()) << name << ": " << query.error();
    EXPECT_EQ(query->filter.kind, kind) << name;
  }
}

TEST(IncidentQuery, ABadValueSaysWhichParameterAndWhatValue) {
  // Several values sit right at an edge: 0 and 1001 are the neighbours of the limit's range, 256
  // is one above the largest field number, and the team is 31 bytes where 30 are allowed. 12.07
  // has the dot that 12 lacks but a leading zero after it, LinkLost differs from a valid kind only
  // in case, and 2026-12-1 stops inside the day.
  const struct {
    const char* query;
    const char* error;
  } cases[] = {
      {"limit=0", R"(limit must be a whole number from 1 to 1000, not "0")"},
      {"limit=1001", R"(limit must be a whole number from 1 to 1000, not "1001")"},
      {"limit=-1", R"(limit must be a whole number from 1 to 1000, not "-1")"},
      {"before=12", R"(before must be the next cursor of an earlier page, not "12")"},
      {"before=12.07", R"(before must be the next cursor of an earlier page, not "12.07")"},
      {"kind=noLink",
       R"(kind "noLink" is a station's state, not a kind of incident: want one of linkLost, )"
       "lowBattery, poorRadio, fieldSilent"},
      {"kind=LinkLost",
       "kind must be one of linkLost, lowBattery, poorRadio, fieldSilent, not \"LinkLost\""},
      {"field=1",
       R"(field must be a field set and field as S-F, each from 0 to 255 (like 1-2), not "1")"},
      {"field=1-256",
       R"(field must be a field set and field as S-F, each from 0 to 255 (like 1-2), not "1-256")"},
      {"team=1234567890123456789012345678901",
       R"(team must be a team's name, at most 30 bytes, not "1234567890123456789012345678901")"},
      {"since=2026-12-1",
       R"(bad since "2026-12-1": want a date and time like 2026-12-17 10:05:00.000, or its )"
       "start up to the year, month, day, hour, minute or second"},
      {"until=yesterday",
       R"(bad until "yesterday": want a date and time like 2026-12-17 10:05:00.000, or its )"
       "start up to the year, month, day, hour, minute or second"},
      {"ongoing=yes", R"(ongoing must be 1 (only incidents still going on) or 0, not "yes")"},
  };
  for (const auto& c : cases) {
    const kestrand::Result<IncidentQuery> query = ParseIncidentQuery(c.query);
    // ASSERT stops the whole test at the first value accepted, since there is then no error to
    // compare; a wrong message only fails its own case and the loop goes on.
    ASSERT_FALSE(query.ok()) << c.query;
    EXPECT_EQ(query.error(), c.error) << c.query;
  }
}

}  // namespace
}  // namespace incidents
