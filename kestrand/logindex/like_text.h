// How SQLite's LIKE reads a text, in one place: the viewer's in-memory
// filter and the search index both follow it, so that what the index finds
// and what LIKE finds are the same rows.
//
// LIKE reads characters with SQLite's lenient UTF-8 reader (a lead byte and
// every continuation byte after it, however many; a result below 0x80, a
// surrogate, or U+FFFE/U+FFFF reads as U+FFFD; any other byte is itself),
// stops at the first NUL byte and folds ASCII letters alone. The index's
// trigram tokenizer reads text with the same reader, so the index is given
// the message with ASCII letters folded and cut at its NUL, and a search
// text is split into characters the same way. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logindex {

// The characters of `text` up to its first NUL, as LIKE reads them, ASCII
// letters in lower case.
std::vector<uint32_t> LikeCharacters(std::string_view text);

// `text` up to its first NUL with ASCII letters in lower case: what the
// index's tokenizer reads as LikeCharacters(text).
std::string FoldedForIndex(std::string_view text);

// Characters a text needs for the index to find it: a trigram's.
inline constexpr size_t kIndexedTextCharacters = 3;

// The full-text query that finds every message holding `text` as LIKE
// reads it: each of the text's trigrams, quoted, joined by AND. A superset:
// the trigrams may lie apart in a message, so candidates are checked.
// Nothing when `text` has fewer than kIndexedTextCharacters characters.
std::optional<std::string> TrigramQuery(std::string_view text);

}  // namespace logindex
