/*
 * Compares the written JSON byte for byte, for strings that need UTF-8 repair and for raw values
 * and numbers inside objects and arrays.
 */
#include "kestrand/base/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrand {
namespace {

TEST(JsonWriter, RepairsOnlyIllFormedUtf8) {
  // In the last case E2 82 is a euro sign without its final byte. Each of the two bytes left
  // becomes its own U+FFFD (EF BF BD), not one for the pair.
  const struct {
    const char* label;
    std::string text;
    std::string written;
  } cases[] = {
      {"ascii with escapes", "a\"b\\c\n", R"("a\"b\\c\n")"},
      {"well-formed multi-byte", "K\xC3\xB6ln \xE2\x82\xAC", "\"K\xC3\xB6ln \xE2\x82\xAC\""},
      {"a lone continuation byte", "a\x80z", "\"a\xEF\xBF\xBDz\""},
      {"a cut sequence at the end", "ok\xE2\x82", "\"ok\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    JsonWriter json;
    json.String(c.text);
    EXPECT_EQ(json.Text(), c.written);
  }
}

TEST(JsonWriter, PlacesRawValuesAndNumbersAsMembersAndElements) {
  JsonWriter json;
  json.SetMaxDecimalPlaces(3);
  json.StartObject();
  json.Key("raw");
  json.StartArray();
  json.Raw(R"({"a":1})");
  json.Raw("[2]");
  json.Raw(R"("three")");
  json.EndArray();
  json.Key("t");
  // Extra decimals are cut, not rounded: 1.23456 gives 1.234, not 1.235.
  json.Double(1.23456);
  json.Key("n");
  json.Int64(-5);
  json.Key("u");
  // The largest 64-bit value, which would come out as -1 if it went through a signed type.
  json.Uint64(18446744073709551615u);
  json.Key("none");
  json.Null();
  json.EndObject();
  EXPECT_EQ(json.Text(),
            R"({"raw":[{"a":1},[2],"three"],"t":1.234,"n":-5,"u":18446744073709551615,"none":null})");
}

}  // namespace
}  // namespace kestrand
