// What the intakes took since start, as "/metrics" counts it. Its own header
// so the home page's summary reads the totals without the intakes' headers.
#pragma once

#include <cstdint>

namespace metrics {

// The rows each database committed (kestrand_rows_stored_total) and what each
// intake dropped over every reason (kestrand_gelf_messages_dropped_total,
// kestrand_field_datagrams_dropped_total).
struct IntakeTotals {
  uint64_t gelf_stored = 0;
  uint64_t gelf_dropped = 0;
  uint64_t field_stored = 0;
  uint64_t field_dropped = 0;
  bool operator==(const IntakeTotals&) const = default;
};

}  // namespace metrics
