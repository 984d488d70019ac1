/*
 * Compares raw paths with their canonical forms: doubled slashes, dot segments, climbs above the
 * root and a missing leading slash. Names such as "..." and "..b" merely begin with dots and must
 * stay as they are.
 */
#include "kestrand/http/path_clean.h"

#include <gtest/gtest.h>

namespace http {
namespace {

TEST(CleanPathTest, MatchesTheCanonicalForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "/"},
      {"/", "/"},
      {"/static/", "/static/"},
      {"//static//x", "/static/x"},
      {"/a/./b", "/a/b"},
      {"/a/../b", "/b"},
      {"/a/b/..", "/a"},
      {"/a/b/../", "/a/"},
      {"/..", "/"},
      {"/../..//x/", "/x/"},
      {"/./", "/"},
      {"a/b", "/a/b"},
      {"/fields/1/2/", "/fields/1/2/"},
      {"/a/.../b", "/a/.../b"},
      {"/a/..b/c", "/a/..b/c"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CleanPath(in), out) << in;
}

}  // namespace
}  // namespace http
