// The minute a stored time falls in, as the index's `minutes` table counts
// rows: the time's first 16 characters ("2026-12-17 10:05"), for a time
// from year 0002 on (year 0001 is no time at all) whose start has the
// stored shape. Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

namespace logindex {

inline constexpr size_t kMinuteLength = 16;  // "YYYY-MM-DD HH:MM"

std::optional<std::string_view> MinuteOf(std::string_view stored);

}  // namespace logindex
