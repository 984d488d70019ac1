/*
 * Checks the text Render makes, compared as one whole string so that order, escaping and line ends
 * count too, and checks that counters and histograms lose no events under several threads. The
 * rendering tests register sources, some of them lambdas with fixed results, and render once. The
 * threaded test uses a counter and a histogram directly, without a registry.
 */
#include "kestrand/metrics/registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace metrics {
namespace {

TEST(RegistryTest, RendersFamiliesInTheExpositionFormat) {
  Counter stored;
  Counter dropped_magic;
  Counter dropped_length;
  Histogram commits({0.25, 1, 4});
  // Declared after its sources, so it is destroyed before them, as its lifetime rule asks.
  Registry registry;
  stored.Add(3);
  dropped_magic.Add();
  dropped_length.Add(2);
  // The values are binary fractions, so the sum 0.125 + 0.25 + 0.5 + 8 = 8.875 is exact. Two of
  // them are at most 0.25, three at most 1, still three at most 4, and 8 counts only under +Inf.
  commits.Observe(0.125);
  commits.Observe(0.25);  // a bound holds its own value
  commits.Observe(0.5);
  commits.Observe(8);
  registry.AddCounter("k_rows_stored_total", "Rows stored.", {}, stored);
  registry.AddCounter("k_dropped_total", "Dropped, by reason.", {{"reason", "bad_magic"}},
                      dropped_magic);
  registry.AddGauge("k_depth", "Depth\\now\nnext.", {{"queue", "a\"b\\c\nd"}}, [] { return 2.5; });
  // Comes after another family, yet must join the first k_dropped_total block, and its help must
  // not show.
  registry.AddCounter("k_dropped_total", "ignored", {{"reason", "bad_length"}}, dropped_length);
  // Larger than 32 bits and passed through a double, yet every digit must come out.
  registry.AddCounter("k_dropped_total", "ignored", {{"reason", "kept_elsewhere"}},
                      [] { return uint64_t{12345678901}; });
  registry.AddHistogram("k_commit_seconds", "Commit time.", {{"intake", "gelf"}}, commits);

  EXPECT_EQ(registry.Render(),
            "# HELP k_rows_stored_total Rows stored.\n"
            "# TYPE k_rows_stored_total counter\n"
            "k_rows_stored_total 3\n"
            "# HELP k_dropped_total Dropped, by reason.\n"
            "# TYPE k_dropped_total counter\n"
            "k_dropped_total{reason=\"bad_magic\"} 1\n"
            "k_dropped_total{reason=\"bad_length\"} 2\n"
            "k_dropped_total{reason=\"kept_elsewhere\"} 12345678901\n"
            "# HELP k_depth Depth\\\\now\\nnext.\n"
            "# TYPE k_depth gauge\n"
            "k_depth{queue=\"a\\\"b\\\\c\\nd\"} 2.5\n"
            "# HELP k_commit_seconds Commit time.\n"
            "# TYPE k_commit_seconds histogram\n"
            "k_commit_seconds_bucket{intake=\"gelf\",le=\"0.25\"} 2\n"
            "k_commit_seconds_bucket{intake=\"gelf\",le=\"1\"} 3\n"
            "k_commit_seconds_bucket{intake=\"gelf\",le=\"4\"} 3\n"
            "k_commit_seconds_bucket{intake=\"gelf\",le=\"+Inf\"} 4\n"
            "k_commit_seconds_sum{intake=\"gelf\"} 8.875\n"
            "k_commit_seconds_count{intake=\"gelf\"} 4\n");
}

TEST(RegistryTest, GaugeValuesKeepTheirForm) {
  Registry registry;
  registry.AddGauge("g", "G.", {{"v", "int"}}, [] { return 12345678901.0; });
  registry.AddGauge("g", "G.", {{"v", "nan"}}, [] { return std::nan(""); });
  registry.AddGauge("g", "G.", {{"v", "inf"}}, [] { return -HUGE_VAL; });
  EXPECT_EQ(registry.Render(),
            "# HELP g G.\n# TYPE g gauge\n"
            "g{v=\"int\"} 12345678901\n"
            "g{v=\"nan\"} NaN\n"
            "g{v=\"inf\"} -Inf\n");
}

// Counts from several threads at once are all kept.
TEST(RegistryTest, CountersAndHistogramsKeepEveryConcurrentEvent) {
  // For i from 0 to 99999, i % 3 is 0 for 33334 values and 1 and 2 for 33333 each. The bucket up
  // to 1 thus gets 66667 per thread.
  constexpr int kThreads = 4;
  constexpr int kEach = 100000;
  Counter counter;
  Histogram histogram({1, 2});
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        counter.Add();
        histogram.Observe(i % 3);
      }
    });
  }
  // After the joins no thread still uses the captured locals, and the reads below see every event.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter.value(), uint64_t{kThreads} * kEach);
  const Histogram::Reading reading = histogram.Read();
  EXPECT_EQ(reading.count, uint64_t{kThreads} * kEach);
  EXPECT_EQ(reading.cumulative.back(), reading.count);
  EXPECT_EQ(reading.cumulative[0], uint64_t{kThreads} * 66667);  // 0 and 1
  // Whole numbers this small add up exactly in a double, whatever order the threads run in: 4 *
  // 99999 = 399996.
  EXPECT_DOUBLE_EQ(reading.sum, kThreads * (33333.0 * 1 + 33333.0 * 2));
}

}  // namespace
}  // namespace metrics
