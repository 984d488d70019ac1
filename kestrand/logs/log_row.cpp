/*
 * Turns a stored level number into the text shown for it, through a table indexed by the level.
 */
#include "kestrand/logs/log_row.h"

#include <array>
#include <string_view>

namespace logs {

std::string LevelName(int64_t level) {
  static constexpr std::array<std::string_view, kMaxLevel + 1> kNames = {
      "emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"};
  // The range check keeps the index inside the eight names: 3 gives "err", 8 gives "8" and -1
  // gives "-1".
  if (level < 0 || level > kMaxLevel) return std::to_string(level);
  return std::string(kNames[static_cast<size_t>(level)]);
}

}  // namespace logs
