/*
 * Reads a field's key from the end of a request path, and names a key for error messages. The path
 * is split at its one slash and each half is read as a number; the first half that fails ends the
 * parse with its error. The result's kind tells the caller whether the key or the error applies.
 */
#include "kestrand/live/field_path.h"

#include <charconv>
#include <cstddef>
#include <optional>

namespace live {
namespace {

constexpr unsigned kMaxID = 255;
// A segment may be long; an error quotes only its start.
constexpr size_t kMaxQuotedBytes = 32;

std::string Quoted(std::string_view text) {
  if (text.size() <= kMaxQuotedBytes) return "\"" + std::string(text) + "\"";
  return "\"" + std::string(text.substr(0, kMaxQuotedBytes)) + "...\"";
}

// The segment's number, or nothing with `error` set.
std::optional<unsigned> ReadID(std::string_view segment, std::string_view what,
                               std::string& error) {
  // Checked first because from_chars stops at the first other character without an error: "2 "
  // would pass as 2.
  const bool digits = !segment.empty() && segment.find_first_not_of("0123456789") ==
                                              std::string_view::npos;
  if (!digits) {
    error = std::string(what) + " " + Quoted(segment) + " is not a decimal number";
    return std::nullopt;
  }
  unsigned value = 0;
  const std::from_chars_result read =
      std::from_chars(segment.data(), segment.data() + segment.size(), value);
  // Both tests are needed: 99999999999999999999 overflows and leaves `value` at 0, while 256 is
  // read well but is over the limit.
  if (read.ec != std::errc() || value > kMaxID) {
    error = std::string(what) + " " + Quoted(segment) + " is out of range (0 to 255)";
    return std::nullopt;
  }
  return value;
}

}  // namespace

FieldPath ParseFieldPath(std::string_view path) {
  FieldPath parsed;
  const size_t slash = path.find('/');
  if (slash == std::string_view::npos || path.find('/', slash + 1) != std::string_view::npos) {
    return parsed;
  }
  const std::optional<unsigned> set = ReadID(path.substr(0, slash), "field set", parsed.error);
  // Skipped when the set was bad, so "x/y" reports the field set and its error is not overwritten.
  const std::optional<unsigned> field =
      set ? ReadID(path.substr(slash + 1), "field", parsed.error) : std::nullopt;
  if (!set || !field) {
    parsed.kind = FieldPath::Kind::kMalformed;
    return parsed;
  }
  parsed.kind = FieldPath::Kind::kField;
  // The casts lose nothing, as ReadID refuses numbers above 255. "1/2" gives 1 * 256 + 2 = 258.
  parsed.key = k4fieldlog::MakeFieldKey(static_cast<uint8_t>(*set), static_cast<uint8_t>(*field));
  return parsed;
}

std::string FieldName(k4fieldlog::FieldKey key) {
  return "field " + std::to_string(k4fieldlog::FieldSetIDOf(key)) + "-" +
         std::to_string(k4fieldlog::FieldIDOf(key));
}

}  // namespace live
