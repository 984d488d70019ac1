// The match identities the directory dropped to stay within its bounds, as
// a Bloom filter of fixed size: remembering each key would grow without end
// under a flood of identities. A dropped key is always found; a key never
// dropped is found only by chance (about 1 in 400 after a million drops),
// and then it is read from the table like a dropped one: slower, never wrong.
//
// Threads: none of its own; the directory's lock guards it.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrand/fieldindex/match_entry.h"

namespace fieldindex {

class DroppedMatches {
 public:
  void Add(const MatchKey& key);
  // False only for a key never added.
  bool MayHold(const MatchKey& key) const;
  // Bytes the filter takes: nothing until the first drop.
  size_t MemoryBytes() const { return words_.capacity() * sizeof(uint64_t); }

 private:
  std::vector<uint64_t> words_;  // the bits, made at the first drop
};

}  // namespace fieldindex
