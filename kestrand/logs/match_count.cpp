/*
 * Turns a row count into a sentence in two steps: the count becomes grouped decimal text, then the
 * wording is chosen around it.
 */
#include "kestrand/logs/match_count.h"

#include <cstdlib>

namespace logs {

std::string GroupThousands(int64_t count) {
  // Digits of the magnitude as unsigned, so the most negative value has one.
  uint64_t magnitude = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  std::string digits = std::to_string(magnitude);
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3 + 1);
  if (count < 0) grouped += '-';
  for (size_t i = 0; i < digits.size(); ++i) {
    // The comma goes where a multiple of three digits is still to come: 2013 gets it at i = 1.
    // Skipping i = 0 keeps 123 from becoming ",123".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string MatchCountText(int64_t matched, bool at_least) {
  // A lower bound of zero goes past this line and reads "At least 0 rows match".
  if (matched <= 0 && !at_least) return "No rows match";
  const std::string rows = matched == 1 ? "1 row matches" : GroupThousands(matched) + " rows match";
  return at_least ? "At least " + rows : rows;
}

}  // namespace logs
