// Which fields have had a status report since someone last asked, and which
// of them changed in a way that must reach the screen at once (urgent): one
// bit per field key in each of two sets. The receiver marks a field with
// atomic operations and never waits; the live event publisher takes the
// marks now and then, so it needs neither a lock on the intake path nor a
// walk of the whole table.
//
// The taker may also wait for an urgent mark. An urgent mark wakes it only
// when it turns `urgent_signalled_` from false to true (one release of the
// semaphore), and Take sets it back to false before it reads the urgent
// bits: so a mark made while the taker is busy wakes its next wait at once
// (no lost wake-up), and a flood of urgent marks costs the receiver one
// atomic exchange each, not a system call each.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <semaphore>
#include <vector>

#include "kestrand/k4fieldlog/field_key.h"

namespace k4fieldlog {

// The marks a Take found, each list ascending; every urgent key is also a
// changed one (possibly in the next Take, when the mark came during this one).
struct ChangedMarks {
  std::vector<FieldKey> changed;
  std::vector<FieldKey> urgent;
};

// Thread use: Mark from any thread (the receiver); Take and WaitForUrgent
// from one thread at a time; Interrupt from any thread. A mark made during
// a Take is either in that Take or in the next.
class ChangedFields {
 public:
  // Marks field `key`, and as urgent too when `urgent`; an urgent mark
  // ends the taker's WaitForUrgent. Never waits.
  void Mark(FieldKey key, bool urgent = false) {
    const uint64_t bit = uint64_t{1} << (key % kBitsPerWord);
    changed_[key / kBitsPerWord].fetch_or(bit, std::memory_order_acq_rel);
    if (!urgent) return;
    urgent_[key / kBitsPerWord].fetch_or(bit, std::memory_order_acq_rel);
    if (!urgent_signalled_.exchange(true, std::memory_order_acq_rel)) wake_.release();
  }

  // The marked keys, clearing them.
  ChangedMarks Take();

  // Returns after an urgent mark not yet taken, an Interrupt, or `timeout`,
  // whichever is first (at once when such a mark is there already; now and
  // then early, for a mark that was taken already).
  void WaitForUrgent(std::chrono::microseconds timeout) { (void)wake_.try_acquire_for(timeout); }
  // Ends the current or the next WaitForUrgent now (a taker that stops).
  void Interrupt() { wake_.release(); }

 private:
  static constexpr size_t kBitsPerWord = 64;
  static constexpr size_t kKeys = size_t{1} << (8 * sizeof(FieldKey));
  using Words = std::array<std::atomic<uint64_t>, kKeys / kBitsPerWord>;
  static void TakeFrom(Words& words, std::vector<FieldKey>& keys);

  Words changed_{};
  Words urgent_{};
  std::atomic<bool> urgent_signalled_{false};
  // Released once per false-to-true turn of urgent_signalled_ (and by
  // Interrupt), so its count stays small.
  std::counting_semaphore<> wake_{0};
};

}  // namespace k4fieldlog
