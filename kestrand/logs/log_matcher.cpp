#include "kestrand/logs/log_matcher.h"

#include <algorithm>
#include <string_view>

namespace logs {
namespace {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ContainsFolded(std::string_view message, std::string_view text) {
  // LIKE reads the message as C text.
  message = message.substr(0, message.find('\0'));
  const auto found = std::search(message.begin(), message.end(), text.begin(), text.end(),
                                 [](char a, char b) { return FoldAscii(a) == FoldAscii(b); });
  return found != message.end() || text.empty();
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
