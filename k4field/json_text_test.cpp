#include "k4field/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace k4field {
namespace {

TEST(JSONString, ReplacesEachIllFormedByteAndEscapesSeparators) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // A raw-string output holds a literal backslash escape, so a repaired byte stays distinct from a
  // real U+FFFD in the input, which passes through as its three bytes.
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

TEST(ToValidUTF8, ReplacesEachIllFormedByteAndKeepsWellFormedText) {
  // The NUL row gives its length, 3, because a view made from the bare literal would end after
  // "a". The truncated row splits its literals before "B", a hex digit that the \x escape would
  // otherwise take in.
  const struct {
    const char* name;
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"ascii", "plain", "plain"},
      {"empty", "", ""},
      {"two-byte", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"stray byte after ascii", "ab\xff", "ab\xEF\xBF\xBD"},
      {"truncated sequence, each byte",
       "A\xe2\x82"
       "B",
       "A\xEF\xBF\xBD\xEF\xBF\xBD"
       "B"},
      {"surrogate", "\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"replacement character kept", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"NUL is well-formed", std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(ToValidUTF8(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace k4field
