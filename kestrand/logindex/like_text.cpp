#include "kestrand/logindex/like_text.h"

#include <algorithm>
#include <set>

namespace logindex {
namespace {

// Reads one character at `at` as SQLite's reader does and moves past it.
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

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

std::vector<uint32_t> LikeCharacters(std::string_view text) {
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

std::string FoldedForIndex(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), FoldAscii);
  return folded;
}

std::optional<std::string> TrigramQuery(std::string_view text) {
  const std::string folded = FoldedForIndex(text);
  // Where each character starts, as the reader splits the bytes; a
  // character's own bytes go to the tokenizer as they are, so it reads
  // them as it read them in the message.
  std::vector<size_t> starts;
  for (size_t at = 0; at < folded.size();) {
    starts.push_back(at);
    ReadLikeChar(folded, at);
  }
  if (starts.size() < kIndexedTextCharacters) return std::nullopt;
  starts.push_back(folded.size());
  std::set<std::string> trigrams;
  for (size_t i = 0; i + kIndexedTextCharacters < starts.size(); ++i) {
    trigrams.insert(folded.substr(starts[i], starts[i + kIndexedTextCharacters] - starts[i]));
  }
  std::string query;
  for (const std::string& trigram : trigrams) {
    if (!query.empty()) query += " AND ";
    query += '"';
    for (const char c : trigram) {
      if (c == '"') query += '"';  // a quote inside a string is doubled
      query += c;
    }
    query += '"';
  }
  return query;
}

}  // namespace logindex
