#include "kestrand/logs/log_matcher.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace logs {
namespace {

// One character as SQLite's LIKE reads it (its lenient UTF-8 reader): a
// lead byte and every continuation byte after it, however many; a result
// below 0x80, a surrogate, or U+FFFE/U+FFFF becomes U+FFFD; any other byte
// is itself. Reading stops at a NUL byte.
uint32_t ReadLikeChar(std::string_view text, size_t& at) {
  uint32_t c = static_cast<unsigned char>(text[at++]);
  if (c < 0xC0) return c;
  // The lead byte's payload bits (two, three, four and more byte forms).
  if (c < 0xE0) {
    c -= 0xC0;
  } else if (c < 0xF0) {
    c -= 0xE0;
  } else if (c < 0xF8) {
    c -= 0xF0;
  } else if (c < 0xFC) {
    c -= 0xF8;
  } else if (c < 0xFE) {
    c -= 0xFC;
  } else {
    c = 0;
  }
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
    c = (c << 6) + (0x3F & static_cast<unsigned char>(text[at++]));
  }
  if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
  return c;
}

// The characters of `text` up to its first NUL, ASCII letters in lower case.
std::vector<uint32_t> LikeChars(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<uint32_t> chars;
  chars.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    uint32_t c = ReadLikeChar(text, at);
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    chars.push_back(c);
  }
  return chars;
}

bool ContainsFolded(std::string_view message, std::string_view text) {
  const std::vector<uint32_t> haystack = LikeChars(message);
  const std::vector<uint32_t> needle = LikeChars(text);
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

}  // namespace

bool Matches(const LogFilter& filter, const LogRow& row) {
  if (filter.before && row.id >= *filter.before) return false;
  if (filter.after && row.id <= *filter.after) return false;
  if (filter.max_level && row.level > *filter.max_level) return false;
  if (!filter.host.empty() && row.host != filter.host) return false;
  if (!filter.app.empty() && row.app != filter.app) return false;
  if (!filter.client.empty() && row.client != filter.client) return false;
  if (!filter.text.empty() && !ContainsFolded(row.message, filter.text)) return false;
  if (!filter.since.empty() && row.timestamp < filter.since) return false;
  if (!filter.until.empty() && !(row.timestamp < UntilBound(filter.until))) return false;
  return true;
}

}  // namespace logs
