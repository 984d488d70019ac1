/*
 * Counts each value in one bucket and adds the buckets up only when read, which keeps Observe
 * cheap.
 */
#include "kestrand/metrics/histogram.h"

#include <algorithm>

namespace metrics {

Histogram::Histogram(std::initializer_list<double> upper_bounds)
    : upper_bounds_(upper_bounds),
      buckets_(std::make_unique<std::atomic<uint64_t>[]>(upper_bounds.size() + 1)) {}

void Histogram::Observe(double value) {
  // Finds the first bound not below the value: with bounds 1 and 5, 1 goes to bucket 0, 3 to
  // bucket 1 and 9 to bucket 2, the +Inf one.
  const size_t bucket = static_cast<size_t>(
      std::lower_bound(upper_bounds_.begin(), upper_bounds_.end(), value) - upper_bounds_.begin());
  buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
  sum_.fetch_add(value, std::memory_order_relaxed);
}

Histogram::Reading Histogram::Read() const {
  Reading reading;
  reading.upper_bounds = upper_bounds_;
  uint64_t running = 0;
  for (size_t i = 0; i <= upper_bounds_.size(); ++i) {
    running += buckets_[i].load(std::memory_order_relaxed);
    reading.cumulative.push_back(running);
  }
  // Taken from the same loads, so it equals the last cumulative figure.
  reading.count = running;
  reading.sum = sum_.load(std::memory_order_relaxed);
  return reading;
}

}  // namespace metrics
