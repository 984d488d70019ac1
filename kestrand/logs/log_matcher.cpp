/*
 * Tests one row by a chain of early exits: the first field that fails rejects it, and an unset
 * field passes.
 */
#include "kestrand/logs/log_matcher.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kestrand/logindex/like_text.h"

namespace logs {
namespace {

// An empty needle would fail on an empty message, where std::search returns the end; Matches skips
// empty text before calling.
bool ContainsFolded(std::string_view message, std::string_view text) {
  const std::vector<uint32_t> haystack = logindex::LikeCharacters(message);
  const std::vector<uint32_t> needle = logindex::LikeCharacters(text);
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
  // Bytes decide, and a prefix sorts first: since "2026-12-17 10:05" admits "2026-12-17
  // 10:05:00.000".
  if (!filter.since.empty() && row.timestamp < filter.since) return false;
  if (!filter.until.empty() && !(row.timestamp < UntilBound(filter.until))) return false;
  return true;
}

}  // namespace logs
