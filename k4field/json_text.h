// JSON string literals and UTF-8 decoding, as the record's JSON forms write
// them, and the one UTF-8 repair every text from outside goes through.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace k4field {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at text[pos]. Returns the code point and its length
// in bytes; an ill-formed sequence gives U+FFFD with length 1, so each bad
// byte becomes one replacement character.
struct DecodedRune {
  char32_t rune;
  size_t length;
};
DecodedRune DecodeRune(std::string_view text, size_t pos);

// `text` with each ill-formed UTF-8 byte replaced by U+FFFD; well-formed
// text (ASCII above all) comes back as it is.
std::string ToValidUTF8(std::string_view text);

// Appends `text` as a quoted JSON string: quote, backslash and control
// characters escaped, <, > and & as \u003c, \u003e and \u0026, U+2028 and
// U+2029 escaped, ill-formed UTF-8 as \ufffd.
void AppendJSONString(std::string& out, std::string_view text);

// The same, as a new string.
std::string JSONString(std::string_view text);

}  // namespace k4field
