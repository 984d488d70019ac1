/*
 * Checks the form parsing with tables of inputs and expected results, and hand-made requests in
 * place of a server. The cases centre on the edges: malformed escapes, missing separators,
 * duplicate names, which of body and query wins, and numbers at the 64-bit limit. Each table row
 * is named in a trace, so a failure tells which input broke.
 */
#include "kestrand/web/form_values.h"

#include <gtest/gtest.h>

#include <string>

namespace web {
namespace {

TEST(ParseURLEncoded, DecodesPairsInOrder) {
  // Whole lists are compared, so order and duplicates count as well. An empty name ("=v") is kept,
  // while empty pieces between "&" signs are dropped; "a==b" splits at the first "=" only.
  const struct {
    std::string text;
    FormValues values;
  } cases[] = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      {"a=x+y%20z", {{"a", "x y z"}}},
      {"a%3Db=c%26d", {{"a=b", "c&d"}}},
      {"flag", {{"flag", ""}}},
      {"a=", {{"a", ""}}},
      {"=v", {{"", "v"}}},
      {"a==b", {{"a", "=b"}}},
      {"&&a=1&", {{"a", "1"}}},
      {"bad=%zz&ok=1", {{"ok", "1"}}},  // a bad escape drops its pair only
      {"bad%=1&ok=2", {{"ok", "2"}}},
      {"a=%2", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(ParseURLEncoded(c.text), c.values);
  }
}

TEST(ParseRequestForm, BodyFieldsComeBeforeQueryFieldsForFormPosts) {
  const struct {
    const char* name;
    std::string method, content_type;
    // It tells which source was read first: "body" when the body counts as a form, "query" when it
    // is ignored.
    std::string first;  // first value of "n"
  } cases[] = {
      {"POST form", "POST", "application/x-www-form-urlencoded", "body"},
      {"PUT form", "PUT", "application/x-www-form-urlencoded", "body"},
      {"PATCH form", "PATCH", "application/x-www-form-urlencoded", "body"},
      {"type with charset", "POST", "application/x-www-form-urlencoded; charset=utf-8", "body"},
      {"type in capitals", "POST", "Application/X-WWW-Form-URLEncoded", "body"},
      {"no content type", "POST", "", "query"},
      {"other content type", "POST", "text/plain", "query"},
      {"multipart", "POST", "multipart/form-data; boundary=x", "query"},
      {"DELETE ignores body", "DELETE", "application/x-www-form-urlencoded", "query"},
      {"GET ignores body", "GET", "application/x-www-form-urlencoded", "query"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::Request request;
    request.method = c.method;
    request.content_type = c.content_type;
    // The name "n" is in both body and query to show which comes first; "only_body" shows whether
    // the body was read at all.
    request.body = "n=body&only_body=1";
    request.raw_query = "n=query";
    const FormValues form = ParseRequestForm(request);
    EXPECT_EQ(FirstValue(form, "n"), c.first);
    // Checking only the first "n" would not tell an ignored body from one appended after the
    // query.
    EXPECT_EQ(FirstValue(form, "only_body"), c.first == "body" ? "1" : "");
  }
}

TEST(FirstValue, IsEmptyWhenAbsent) {
  // The first pair wins even with an empty value: "second" must not be returned for "a".
  const FormValues form = {{"a", ""}, {"a", "second"}};
  EXPECT_EQ(FirstValue(form, "a"), "");
  EXPECT_EQ(FirstValue(form, "b"), "");
}

TEST(ParseUnsignedDecimal, AcceptsDigitsOnlyWithin64Bits) {
  // Leading zeros do not count towards the size, so a long run of them before the largest value
  // still parses, while one more than that value gives nothing. Signs, spaces, separators,
  // prefixes and bytes other than ASCII digits are refused wherever they stand.
  const struct {
    std::string text;
    std::optional<uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"7", 7},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"000000000000000000000018446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"-1", std::nullopt},
      {"+3", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1_000", std::nullopt},
      {"0x10", std::nullopt},
      {"\xD9\xA7", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(ParseUnsignedDecimal(c.text), c.value);
  }
}

}  // namespace
}  // namespace web
