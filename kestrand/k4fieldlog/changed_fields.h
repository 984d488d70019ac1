// Which fields have had a status report since someone last asked: one bit
// per field key. The receiver marks a field with one atomic operation and
// never waits; the live event publisher takes the marks now and then, so it
// needs neither a lock on the intake path nor a walk of the whole table.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestrand/k4fieldlog/field_key.h"

namespace k4fieldlog {

// Thread use: Mark from any thread (the receiver); Take from one thread at
// a time. A mark made during a Take is either in that Take or in the next.
class ChangedFields {
 public:
  // Marks field `key`.
  void Mark(FieldKey key) {
    words_[key / kBitsPerWord].fetch_or(uint64_t{1} << (key % kBitsPerWord),
                                        std::memory_order_acq_rel);
  }

  // The marked keys in ascending order, clearing them.
  std::vector<FieldKey> Take();

 private:
  static constexpr size_t kBitsPerWord = 64;
  static constexpr size_t kKeys = size_t{1} << (8 * sizeof(FieldKey));
  std::array<std::atomic<uint64_t>, kKeys / kBitsPerWord> words_{};
};

}  // namespace k4fieldlog
