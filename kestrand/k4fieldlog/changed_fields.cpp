#include "kestrand/k4fieldlog/changed_fields.h"

#include <bit>

namespace k4fieldlog {

std::vector<FieldKey> ChangedFields::Take() {
  std::vector<FieldKey> keys;
  for (size_t word = 0; word < words_.size(); ++word) {
    // A plain load first: most words are empty, and an exchange would make
    // each of them a write.
    if (words_[word].load(std::memory_order_relaxed) == 0) continue;
    uint64_t bits = words_[word].exchange(0, std::memory_order_acq_rel);
    while (bits != 0) {
      const int bit = std::countr_zero(bits);
      keys.push_back(static_cast<FieldKey>(word * kBitsPerWord + static_cast<size_t>(bit)));
      bits &= bits - 1;
    }
  }
  return keys;
}

}  // namespace k4fieldlog
