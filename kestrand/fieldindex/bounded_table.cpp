/*
 * Picks which identities an index drops, and estimates the heap bytes of a string.
 */
#include "kestrand/fieldindex/bounded_table.h"

#include <algorithm>
#include <tuple>

namespace fieldindex {

std::vector<DropCandidate> DropOrder(std::vector<DropCandidate> candidates, size_t excess,
                                     bool only_excess) {
  const auto fewer = [](const DropCandidate& a, const DropCandidate& b) {
    return std::tie(a.rows, a.last_rowid) < std::tie(b.rows, b.last_rowid);
  };
  // With row counts 5, 1, 3 and excess 2, 1 and 3 move to the front and 5 is cut.
  if (only_excess && excess < candidates.size()) {
    std::nth_element(candidates.begin(), candidates.begin() + static_cast<ptrdiff_t>(excess),
                     candidates.end(), fewer);
    candidates.resize(excess);
  } else {
    std::sort(candidates.begin(), candidates.end(), fewer);
  }
  return candidates;
}

size_t StringHeapBytes(const std::string& text) {
  // Capacity within an empty string's means the inline buffer; otherwise one byte is added for the
  // terminator.
  return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

}  // namespace fieldindex
