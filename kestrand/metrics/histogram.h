// A distribution over fixed bucket bounds, in the shape the Prometheus text
// format shows it (cumulative buckets, a sum and a count).
//
// Observe is lock-free: a relaxed add to the bucket that holds the value,
// to the count and to the sum. A scrape reading while a value is observed
// may see its bucket before its count: each figure is at most one
// observation behind.
//
// Threads: Observe and Read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace metrics {

class Histogram {
 public:
  // `upper_bounds`, ascending: each bucket holds the values up to its bound
  // (inclusive); values above the last go to the +Inf bucket.
  explicit Histogram(std::initializer_list<double> upper_bounds);
  Histogram(const Histogram&) = delete;
  Histogram& operator=(const Histogram&) = delete;

  void Observe(double value);

  struct Reading {
    std::vector<double> upper_bounds;
    std::vector<uint64_t> cumulative;  // one per bound, then +Inf (= count)
    double sum = 0;
    uint64_t count = 0;
  };
  Reading Read() const;

 private:
  const std::vector<double> upper_bounds_;
  // One per bound, then the +Inf bucket; not cumulative.
  const std::unique_ptr<std::atomic<uint64_t>[]> buckets_;
  std::atomic<double> sum_{0};
};

}  // namespace metrics
