/*
 * Cuts a stored time down to its minute, or gives nothing when its start lacks that shape.
 */
#include "kestrand/logindex/minute_rows.h"

namespace logindex {
namespace {

// The minute's shape: 'd' a digit, anything else itself.
constexpr std::string_view kMinuteShape = "dddd-dd-dd dd:dd";
constexpr std::string_view kFirstRealYear = "0002";

}  // namespace

std::optional<std::string_view> MinuteOf(std::string_view stored) {
  if (stored.size() < kMinuteLength || stored < kFirstRealYear) return std::nullopt;
  for (size_t i = 0; i < kMinuteLength; ++i) {
    const bool digit = stored[i] >= '0' && stored[i] <= '9';
    if (kMinuteShape[i] == 'd' ? !digit : stored[i] != kMinuteShape[i]) return std::nullopt;
  }
  // The result points into the caller's text and must not outlive it.
  return stored.substr(0, kMinuteLength);
}

}  // namespace logindex
