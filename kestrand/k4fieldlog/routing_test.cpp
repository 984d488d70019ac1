/*
 * Checks the segment reader and the path router against tables of inputs and expected results.
 * Both are pure functions, so the rows are independent and a new case needs only a new row;
 * SCOPED_TRACE names the input in a failure.
 */
#include "kestrand/k4fieldlog/routing.h"

#include <gtest/gtest.h>

#include <string>

namespace k4fieldlog {
namespace {

// The rejected rows cover numbers out of range, a sign alone or doubled, spaces, other notations,
// and a run of nines too long for int64_t, which must be refused before the value overflows.
TEST(ReadSegmentNumber, ReadsZeroTo255AndEverythingElseAsZero) {
  const struct {
    std::string segment;
    int64_t number;
  } cases[] = {
      {"7", 7},
      {"007", 7},
      {"+7", 7},
      {"-0", 0},
      {"0", 0},
      {"255", 255},
      {"+255", 255},
      {"000000000000000000000255", 255},
      {"256", 0},
      {"-7", 0},
      {"-255", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"+-7", 0},
      {"++7", 0},
      {" 7", 0},
      {"7 ", 0},
      {"7x", 0},
      {"x", 0},
      {"0x10", 0},
      {"1e2", 0},
      {"99999999999999999999", 0},
      {"\xD9\xA7", 0},  // ARABIC-INDIC DIGIT SEVEN is not a decimal digit here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("segment \"" + c.segment + "\"");
    EXPECT_EQ(ReadSegmentNumber(c.segment), c.number);
  }
}

// A handler name counts only as the whole path: "query/1" has a slash, so it is field page 0/1,
// since "query" reads 0.
TEST(RoutePath, SplitsAtEverySlash) {
  const struct {
    std::string path;
    Route route;
  } cases[] = {
      {"", {RouteKind::kIndex}},
      {"matchquery", {RouteKind::kMatchQuery}},
      {"query", {RouteKind::kQuery}},
      {"status", {RouteKind::kNotFound}},
      {"Query", {RouteKind::kNotFound}},
      {"1", {RouteKind::kNotFound}},
      {"1/2", {RouteKind::kFieldPage, 1, 2}},
      {"1/2/extra", {RouteKind::kFieldPage, 1, 2}},
      {"1/2/", {RouteKind::kFieldPage, 1, 2}},
      {"1/", {RouteKind::kFieldPage, 1, 0}},
      {"/", {RouteKind::kFieldPage, 0, 0}},
      {"/5", {RouteKind::kFieldPage, 0, 5}},
      {"x/y", {RouteKind::kFieldPage, 0, 0}},
      {"query/1", {RouteKind::kFieldPage, 0, 1}},
      {"matchquery/", {RouteKind::kFieldPage, 0, 0}},
      {"200/255", {RouteKind::kFieldPage, 200, 255}},
      {"+7/007", {RouteKind::kFieldPage, 7, 7}},
      {"-0/256", {RouteKind::kFieldPage, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("path \"" + c.path + "\"");
    EXPECT_EQ(RoutePath(c.path), c.route);
  }
}

}  // namespace
}  // namespace k4fieldlog
