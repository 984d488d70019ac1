/*
 * Checks the lookup in a sorted table of embedded files by the address it returns, so a hit must
 * be the very entry of the table.
 */
#include "kestrand/base/embedded_file.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kestrand {
namespace {

TEST(FindEmbeddedFile, FindsOnlyExactNamesInASortedTable) {
  const EmbeddedFile files[] = {{"a.css", "A"}, {"static/b.js", "B"}, {"static/c.js", "C"}};
  // The search for "a.cs" stops at "a.css" and the one for "static/" at "static/b.js", so only the
  // final comparison of names rejects them.
  const struct {
    std::string_view name;
    const EmbeddedFile* found;
  } cases[] = {
      {"a.css", &files[0]}, {"static/b.js", &files[1]}, {"static/c.js", &files[2]},
      {"", nullptr},        {"a.cs", nullptr},          {"a.css/", nullptr},
      {"static/", nullptr}, {"static/B.js", nullptr},   {"z", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindEmbeddedFile(files, c.name), c.found);
  }
  EXPECT_EQ(FindEmbeddedFile({}, "a.css"), nullptr);
}

}  // namespace
}  // namespace kestrand
