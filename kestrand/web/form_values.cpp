/*
 * Turns URL-encoded text into decoded name and value pairs and reads single values from them.
 * Query strings and form bodies go through the same splitting loop, which appends to one list, so
 * the order of the calls decides which duplicate comes first. FirstValue then picks the earliest
 * pair of a name, and ParsePageLimit builds on it and on the strict number parser.
 */
#include "kestrand/web/form_values.h"

#include <algorithm>
#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>
#include <cctype>
#include <limits>

#include "kestrand/web/content_types.h"

namespace web {
namespace {

// Percent escapes and "+" decoded; nothing when an escape is malformed.
std::optional<std::string> DecodeComponent(std::string_view encoded) {
  // Checks every escape up front: "%zz" and "%2" fail here, so the decoding below works on
  // well-formed text.
  auto checked = boost::urls::make_pct_string_view(encoded);
  if (!checked) return std::nullopt;
  boost::urls::encoding_opts options;
  options.space_as_plus = true;
  return checked->decode(options);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // The casts are needed because tolower is undefined for negative values, which a plain char
    // above 0x7F can be.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The media type of a Content-Type value, without parameters or spaces.
std::string_view MediaType(std::string_view content_type) {
  // Without a ";" find gives npos, and substr then takes the whole value.
  std::string_view type = content_type.substr(0, content_type.find(';'));
  const auto not_space = [](char c) { return c != ' ' && c != '\t'; };
  const auto first = std::find_if(type.begin(), type.end(), not_space);
  const auto last = std::find_if(type.rbegin(), type.rend(), not_space).base();
  // For a blank value first is the end and last the beginning, so the test fails and the result is
  // empty.
  return first < last ? std::string_view(first, last) : std::string_view();
}

bool HasFormBody(const http::Request& request) {
  const std::string& m = request.method;
  return (m == "POST" || m == "PUT" || m == "PATCH") &&
         EqualsIgnoringCase(MediaType(request.content_type), kURLEncodedType);
}

void AppendURLEncoded(std::string_view text, FormValues& values) {
  while (!text.empty()) {
    const size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    // The npos case needs its own branch: npos + 1 wraps to 0, which would leave the text as it
    // was and loop forever.
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    // The split comes before decoding, so an escaped "=" or "&" stays data: "a%3Db=c%26d" gives
    // the name "a=b" and the value "c&d".
    const size_t eq = pair.find('=');
    const std::string_view name = pair.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    auto decoded_name = DecodeComponent(name);
    auto decoded_value = DecodeComponent(value);
    if (!decoded_name || !decoded_value) continue;
    values.emplace_back(std::move(*decoded_name), std::move(*decoded_value));
  }
}

}  // namespace

FormValues ParseURLEncoded(std::string_view text) {
  FormValues values;
  AppendURLEncoded(text, values);
  return values;
}

FormValues ParseRequestForm(const http::Request& request) {
  FormValues values;
  // The body goes first so that FirstValue prefers it to a query parameter of the same name.
  if (HasFormBody(request)) AppendURLEncoded(request.body, values);
  AppendURLEncoded(request.raw_query, values);
  return values;
}

// The result points into `values`, which must outlive it. An absent name and an empty value look
// the same.
std::string_view FirstValue(const FormValues& values, std::string_view name) {
  for (const auto& [n, v] : values) {
    if (n == name) return v;
  }
  return {};
}

std::optional<uint64_t> ParseUnsignedDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying. With value 1844674407370955161, a next digit 5 just
    // fits as the largest 64-bit number, while 6 lowers the bound to 1844674407370955160 and is
    // refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

kestrand::Result<size_t> ParsePageLimit(const FormValues& values, size_t fallback, size_t most) {
  const std::string_view limit = FirstValue(values, "limit");
  // "limit=" with no value also takes the fallback.
  if (limit.empty()) return kestrand::Result<size_t>::Ok(fallback);
  const std::optional<uint64_t> parsed = ParseUnsignedDecimal(limit);
  // The bound is checked on the 64-bit value, before the cast to size_t.
  if (!parsed || *parsed < 1 || *parsed > most) {
    return kestrand::Result<size_t>::Error("limit must be a whole number from 1 to " +
                                           std::to_string(most) + ", not \"" +
                                           std::string(limit) + "\"");
  }
  return kestrand::Result<size_t>::Ok(static_cast<size_t>(*parsed));
}

}  // namespace web
