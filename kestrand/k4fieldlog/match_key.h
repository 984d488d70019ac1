// The match identity every stored row carries (round, instance and number,
// as stored), its hash, and a stretch of rowids: what the export, the
// indexes over the stored rows and the pages name a match and its rows by.
// Pure values; any thread.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace k4fieldlog {

// A match as its rows store it.
struct MatchKey {
  int64_t round = 0;
  int64_t instance = 0;
  int64_t num = 0;
  auto operator<=>(const MatchKey&) const = default;
};

struct MatchKeyHash {
  size_t operator()(const MatchKey& key) const {
    constexpr size_t kMultiplier = 1000003u;
    const std::hash<int64_t> hash;
    size_t h = hash(key.round);
    h = h * kMultiplier ^ hash(key.instance);
    return h * kMultiplier ^ hash(key.num);
  }
};

// Rowids first..last, both included.
struct RowidStretch {
  int64_t first = 0;
  int64_t last = 0;
  bool operator==(const RowidStretch&) const = default;
};

}  // namespace k4fieldlog
