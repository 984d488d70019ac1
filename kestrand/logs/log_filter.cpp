/*
 * Turns a request's query values into a checked LogFilter and writes such a filter back as query
 * text. ParseLogFilter goes through the parameters in a fixed order and returns at the first bad
 * value, with a message built by Bad(). Times pass through ParseTimePrefix and row ids through
 * ParseRowId, which answer with nothing on bad input and leave the wording to the caller.
 * FilterQuery writes the normalized values in a form that parses back to the same filter, apart
 * from the paging bounds. No state is kept between calls.
 */
#include "kestrand/logs/log_filter.h"

#include <array>
#include <limits>

#include "kestrand/logs/log_row.h"

namespace logs {
namespace {

using kestrand::Result;

// Shows a value back in an error: quoted, cut when long.
std::string Quoted(std::string_view value) {
  // Counted in bytes. A value of exactly 80 is shown whole; from 81 on, the first 80 are followed
  // by dots.
  constexpr size_t kShown = 80;
  std::string text = "\"";
  text += value.substr(0, kShown);
  if (value.size() > kShown) text += "...";
  return text + "\"";
}

std::string Bad(std::string_view name, std::string_view value, std::string_view want) {
  return "bad " + std::string(name) + " " + Quoted(value) + ": " + std::string(want);
}

// The stored time's shape: 'd' a digit, anything else itself.
constexpr std::string_view kTimeShape = "dddd-dd-dd dd:dd:dd.ddd";
// Prefix lengths that end on a component: year, month, day, hour, minute,
// second, and the whole text.
constexpr std::array<size_t, 7> kTimePrefixLengths = {4, 7, 10, 13, 16, 19, 23};
// Also the position of the separator between date and time.
constexpr size_t kDateLength = 10;

// Checks the shape alone, since the bounds are compared as text and not as dates.
std::optional<std::string> ParseTimePrefix(std::string_view value) {
  std::string text(value);
  // "2026-12-17T10" becomes "2026-12-17 10". The size check comes first so that a bare date, which
  // has no character there, is not read past its end.
  if (text.size() > kDateLength && text[kDateLength] == 'T') text[kDateLength] = ' ';
  bool length_ok = false;
  // Refuses texts cut inside a component, such as "2026-1" with 6 characters. It also keeps the
  // loop below within kTimeShape, as no accepted length exceeds 23.
  for (size_t length : kTimePrefixLengths) length_ok = length_ok || text.size() == length;
  if (!length_ok) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kTimeShape[i] == 'd' ? !digit : text[i] != kTimeShape[i]) return std::nullopt;
  }
  return text;
}

std::optional<int64_t> ParseRowId(std::string_view value, int64_t lowest) {
  const std::optional<uint64_t> number = web::ParseUnsignedDecimal(value);
  // The limit is checked before the cast below: 9223372036854775808 fits the unsigned type but is
  // one too large for a rowid.
  if (!number || *number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return std::nullopt;
  }
  const auto id = static_cast<int64_t>(*number);
  if (id < lowest) return std::nullopt;
  return id;
}

// Works byte by byte, so a space becomes %20 and "é" becomes %C3%A9. The cast to unsigned matters:
// a negative char would give a negative index into kHex.
void AppendEncoded(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == ':';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
}

}  // namespace

Result<LogFilter> ParseLogFilter(const web::FormValues& query) {
  using web::FirstValue;
  LogFilter filter;
  if (const std::string_view level = FirstValue(query, "level"); !level.empty()) {
    const std::optional<uint64_t> number = web::ParseUnsignedDecimal(level);
    if (!number || *number > static_cast<uint64_t>(kMaxLevel)) {
      return Result<LogFilter>::Error(Bad("level", level, "want a number from 0 to 7"));
    }
    filter.max_level = static_cast<int64_t>(*number);
  }
  filter.host = FirstValue(query, "host");
  filter.app = FirstValue(query, "app");
  filter.client = FirstValue(query, "client");
  filter.text = FirstValue(query, "q");
  if (filter.text.size() > kMaxTextFilterBytes) {
    return Result<LogFilter>::Error(
        Bad("q", filter.text, "want at most " + std::to_string(kMaxTextFilterBytes) + " bytes"));
  }
  // A "%00" in the query arrives here decoded, as a byte inside the string, so the search is for
  // the character and not for a C string.
  if (filter.text.find('\0') != std::string::npos) {
    return Result<LogFilter>::Error(Bad("q", filter.text, "holds a NUL byte"));
  }
  // Each name is paired with a pointer to its field, so one loop checks both bounds and stores the
  // result straight into the filter.
  for (auto [name, bound] :
       {std::pair{"since", &filter.since}, std::pair{"until", &filter.until}}) {
    const std::string_view value = FirstValue(query, name);
    if (value.empty()) continue;
    std::optional<std::string> prefix = ParseTimePrefix(value);
    if (!prefix) {
      return Result<LogFilter>::Error(
          Bad(name, value,
              "want a date and time like 2026-12-17 10:05:00.000, or its start up to the year, "
              "month, day, hour, minute or second"));
    }
    *bound = std::move(*prefix);
  }
  if (const std::string_view before = FirstValue(query, "before"); !before.empty()) {
    // The value is known not to be empty here, so no number can only mean a bad one. The lowest id
    // is 1 for `before` and 0 for `after`, where 0 asks for the rows from the very start.
    filter.before = ParseRowId(before, 1);
    if (!filter.before) {
      return Result<LogFilter>::Error(Bad("before", before, "want a row id (a positive integer)"));
    }
  }
  if (const std::string_view after = FirstValue(query, "after"); !after.empty()) {
    filter.after = ParseRowId(after, 0);
    if (!filter.after) {
      return Result<LogFilter>::Error(
          Bad("after", after, "want a row id (0 or a positive integer)"));
    }
  }
  return filter;
}

// A limit out of range is an error, not cut down to the nearest allowed value.
Result<size_t> ParseRowLimit(std::string_view text) {
  if (text.empty()) return kDefaultPageRows;
  const std::optional<uint64_t> number = web::ParseUnsignedDecimal(text);
  if (!number || *number < 1 || *number > kMaxApiRows) {
    return Result<size_t>::Error(
        Bad("limit", text, "want a number from 1 to " + std::to_string(kMaxApiRows)));
  }
  return static_cast<size_t>(*number);
}

// "2026-12-17 10:59" gives "2026-12-17 10:5:", as ':' follows '9' in ASCII. 10:59:59.999 sorts
// below that and 11:00 above it. An empty bound stays empty.
std::string UntilBound(std::string_view until) {
  std::string bound(until);
  // Every accepted prefix ends in a digit: raising it never wraps.
  if (!bound.empty()) ++bound.back();
  return bound;
}

std::string FilterQuery(const LogFilter& filter) {
  std::string query;
  // Skips empty values and puts '&' only between pairs, so the text never starts or ends with one
  // and is empty for an empty filter.
  const auto add = [&query](std::string_view name, std::string_view value) {
    if (value.empty()) return;
    if (!query.empty()) query += '&';
    query += name;
    query += '=';
    AppendEncoded(query, value);
  };
  // Tests whether a level is set, not its value, so level 0 is kept as "level=0".
  add("level", filter.max_level ? std::to_string(*filter.max_level) : "");
  add("host", filter.host);
  add("app", filter.app);
  add("client", filter.client);
  add("q", filter.text);
  add("since", filter.since);
  add("until", filter.until);
  return query;
}

}  // namespace logs
