/*
 * Checks which paths name a field, the key each gives and the full error text of those refused,
 * then the name made back from a key.
 */
#include "kestrand/live/field_path.h"

#include <gtest/gtest.h>

#include <string>

namespace live {
namespace {

using Kind = FieldPath::Kind;

TEST(FieldPath, ReadsTwoNumbersFrom0To255) {
  struct Case {
    const char* path;
    Kind kind;
    k4fieldlog::FieldKey key;
    const char* error;
  };
  // Leading zeros do not change a number, so "001/0002" is 258 like "1/2". "1/" and "/2" contain
  // one slash and so count as two segments, one of them empty: malformed, not an unknown path. The
  // 41-byte segment is quoted by its first 32 bytes.
  const Case cases[] = {
      {"1/2", Kind::kField, 258, ""},
      {"0/0", Kind::kField, 0, ""},
      {"255/255", Kind::kField, 65535, ""},
      {"001/0002", Kind::kField, 258, ""},
      {"256/1", Kind::kMalformed, 0, "field set \"256\" is out of range (0 to 255)"},
      {"1/99999999999999999999", Kind::kMalformed, 0,
       "field \"99999999999999999999\" is out of range (0 to 255)"},
      {"+1/2", Kind::kMalformed, 0, "field set \"+1\" is not a decimal number"},
      {"1/-2", Kind::kMalformed, 0, "field \"-2\" is not a decimal number"},
      {"x/2", Kind::kMalformed, 0, "field set \"x\" is not a decimal number"},
      {"1/", Kind::kMalformed, 0, "field \"\" is not a decimal number"},
      {"/2", Kind::kMalformed, 0, "field set \"\" is not a decimal number"},
      {"1/2 ", Kind::kMalformed, 0, "field \"2 \" is not a decimal number"},
      {"1/0123456789012345678901234567890123456789x", Kind::kMalformed, 0,
       "field \"01234567890123456789012345678901...\" is not a decimal number"},
      {"", Kind::kNoSuchPath, 0, ""},
      {"1", Kind::kNoSuchPath, 0, ""},
      {"1/2/", Kind::kNoSuchPath, 0, ""},
      {"1/2/3", Kind::kNoSuchPath, 0, ""},
  };
  for (const Case& c : cases) {
    const FieldPath parsed = ParseFieldPath(c.path);
    EXPECT_EQ(parsed.kind, c.kind) << c.path;
    // A refused path keeps key 0, which is also the key of "0/0", so the key proves nothing
    // without the kind.
    EXPECT_EQ(parsed.key, c.key) << c.path;
    EXPECT_EQ(parsed.error, c.error) << c.path;
  }
}

TEST(FieldPath, NamesAFieldBySetAndNumber) {
  EXPECT_EQ(FieldName(258), "field 1-2");
  EXPECT_EQ(FieldName(65535), "field 255-255");
}

}  // namespace
}  // namespace live
