/*
 * Turns text that may hold malformed UTF-8 into JSON string literals or well-formed UTF-8. Both
 * conversions step through the text with DecodeRune, which reports a malformed byte as the
 * replacement character with length 1, so the loops advance past it and each such byte gets its
 * own replacement. Well-formed sequences are copied byte for byte, except for characters the JSON
 * form escapes.
 */
#include "k4field/json_text.h"

namespace k4field {

// Needs pos < text.size(), as the first byte is read before any length check. E2 82 AC starts with
// 0x2, then grows to 0x82 and 0x20AC, six bits a step.
DecodedRune DecodeRune(std::string_view text, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const DecodedRune bad{kReplacementChar, 1};
  const size_t left = text.size() - pos;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};

  size_t length;
  char32_t rune;
  // The second byte's range excludes overlong forms, surrogates and values
  // above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    rune = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    rune = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    rune = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return bad;
  }
  // Must come before byte(1) is read. A sequence cut off by the end of the text uses up one byte
  // only; the next call judges the rest.
  if (left < length) return bad;
  if (byte(1) < lo || byte(1) > hi) return bad;
  for (size_t i = 1; i < length; ++i) {
    if (i > 1 && (byte(i) < 0x80 || byte(i) > 0xBF)) return bad;
    rune = (rune << 6) | (byte(i) & 0x3F);
  }
  return {rune, length};
}

void AppendJSONString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto escape_u = [&](char32_t c) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
  };
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const DecodedRune r = DecodeRune(text, i);
    // The length tells a malformed byte from a real U+FFFD in the text, which takes three bytes
    // and is copied as it is.
    if (r.rune == kReplacementChar && r.length == 1) {
      out += "\\ufffd";
    } else if (r.rune == '"' || r.rune == '\\') {
      out += '\\';
      out += static_cast<char>(r.rune);
    } else if (r.rune == '\n') {
      out += "\\n";
    } else if (r.rune == '\r') {
      out += "\\r";
    } else if (r.rune == '\t') {
      out += "\\t";
    } else if (r.rune < 0x20 || r.rune == '<' || r.rune == '>' || r.rune == '&' ||
               r.rune == 0x2028 || r.rune == 0x2029) {
      escape_u(r.rune);
    } else {
      out.append(text, i, r.length);
    }
    i += r.length;
  }
  out += '"';
}

std::string JSONString(std::string_view text) {
  std::string out;
  AppendJSONString(out, text);
  return out;
}

std::string ToValidUTF8(std::string_view text) {
  size_t ascii = 0;
  while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
  if (ascii == text.size()) return std::string(text);  // the common case
  std::string out;
  // A starting size only: each malformed byte grows to three.
  out.reserve(text.size());
  out.append(text.substr(0, ascii));
  for (size_t i = ascii; i < text.size();) {
    const DecodedRune r = DecodeRune(text, i);
    if (r.rune == kReplacementChar && r.length == 1) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(i, r.length));
    }
    i += r.length;
  }
  return out;
}

}  // namespace k4field
