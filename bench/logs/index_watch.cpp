/*
 * Turns one fetch of /metrics into the log index's three numbers: ReadIndexState gets the text and
 * MetricValue picks each value out of it, so all three come from the same answer, and a missing
 * one fails the whole read.
 */
#include "bench/logs/index_watch.h"

#include <cstdlib>

namespace logbench {

std::optional<double> MetricValue(const std::string& metrics, const std::string& name) {
  size_t at = 0;
  while ((at = metrics.find(name, at)) != std::string::npos) {
    const bool line_start = at == 0 || metrics[at - 1] == '\n';
    const size_t after = at + name.size();
    // The line start before the name and the space after it rule out a "# HELP" line, a longer
    // name and a name followed by labels.
    if (line_start && after < metrics.size() && metrics[after] == ' ') {
      return std::strtod(metrics.c_str() + after + 1, nullptr);
    }
    at = after;
  }
  return std::nullopt;
}

std::optional<IndexState> ReadIndexState(PageClient& client, std::string& error) {
  const Timed timed = client.Get("/metrics");
  if (timed.status != 200) {
    error = "GET /metrics: status " + std::to_string(timed.status) + " " + timed.error;
    return std::nullopt;
  }
  const auto rows = MetricValue(timed.body, "kestrand_log_index_rows");
  const auto lag = MetricValue(timed.body, "kestrand_log_index_lag_rows");
  const auto bytes = MetricValue(timed.body, "kestrand_log_index_bytes");
  if (!rows || !lag || !bytes) {
    error = "GET /metrics: no kestrand_log_index_rows, _lag_rows or _bytes";
    return std::nullopt;
  }
  return IndexState{static_cast<int64_t>(*rows), static_cast<int64_t>(*lag),
                    static_cast<int64_t>(*bytes)};
}

}  // namespace logbench
