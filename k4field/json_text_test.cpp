#include "k4field/json_text.h"

#include <string>

#include <gtest/gtest.h>

namespace k4field {
namespace {

TEST(JSONString, ReplacesEachIllFormedByteAndEscapesSeparators) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"ascii", "abc", R"("abc")"},
      {"four-byte rune", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"overlong slash", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"truncated", "\xe2\x82", R"("\ufffd\ufffd")"},
      {"stray continuation", "\x80x", R"("\ufffdx")"},
      {"line separator", "\xe2\x80\xa8", R"("\u2028")"},
      {"real replacement char", "\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JSONString(c.in), c.out);
  }
}

}  // namespace
}  // namespace k4field
