#include "kestrand/fieldindex/dropped_matches.h"

#include <array>

namespace fieldindex {
namespace {

// 2^24 bits (2 MiB) and four probes: after a million drops about one key in
// 400 that was never dropped reads as dropped.
constexpr int kBitsLog2 = 24;
constexpr uint64_t kBits = uint64_t{1} << kBitsLog2;
constexpr size_t kWordBits = 64;
constexpr int kProbes = 4;

// A 64-bit mix of the three numbers (splitmix64's finaliser on each step).
uint64_t Mix(uint64_t h) {
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  return h ^ (h >> 31);
}

// The bit positions of `key`: double hashing from two halves of one mix.
std::array<uint64_t, kProbes> Probes(const MatchKey& key) {
  const uint64_t h =
      Mix(Mix(Mix(static_cast<uint64_t>(key.round)) ^ static_cast<uint64_t>(key.instance)) ^
          static_cast<uint64_t>(key.num));
  const uint64_t a = h & (kBits - 1);
  const uint64_t b = (h >> kBitsLog2) | 1;
  std::array<uint64_t, kProbes> probes;
  for (int i = 0; i < kProbes; ++i) probes[i] = (a + b * static_cast<uint64_t>(i)) & (kBits - 1);
  return probes;
}

}  // namespace

void DroppedMatches::Add(const MatchKey& key) {
  if (words_.empty()) words_.assign(kBits / kWordBits, 0);
  for (const uint64_t bit : Probes(key))
    words_[bit / kWordBits] |= uint64_t{1} << (bit % kWordBits);
}

bool DroppedMatches::MayHold(const MatchKey& key) const {
  if (words_.empty()) return false;
  for (const uint64_t bit : Probes(key)) {
    if ((words_[bit / kWordBits] & (uint64_t{1} << (bit % kWordBits))) == 0) return false;
  }
  return true;
}

}  // namespace fieldindex
