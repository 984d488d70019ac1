#include "kestrand/k4fieldlog/changed_fields.h"

#include <bit>

namespace k4fieldlog {

void ChangedFields::TakeFrom(Words& words, std::vector<FieldKey>& keys) {
  for (size_t word = 0; word < words.size(); ++word) {
    // A plain load first: most words are empty, and an exchange would make
    // each of them a write.
    if (words[word].load(std::memory_order_relaxed) == 0) continue;
    uint64_t bits = words[word].exchange(0, std::memory_order_acq_rel);
    while (bits != 0) {
      const int bit = std::countr_zero(bits);
      keys.push_back(static_cast<FieldKey>(word * kBitsPerWord + static_cast<size_t>(bit)));
      bits &= bits - 1;
    }
  }
}

ChangedMarks ChangedFields::Take() {
  ChangedMarks marks;
  // Cleared before the bits are read: an urgent mark that lands after this
  // signals again, so its wake-up is not lost.
  urgent_signalled_.store(false, std::memory_order_seq_cst);
  TakeFrom(changed_, marks.changed);
  TakeFrom(urgent_, marks.urgent);
  return marks;
}

}  // namespace k4fieldlog
