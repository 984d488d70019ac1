// The log index as kestrand's /metrics shows it: rows indexed, committed
// rows not indexed yet (the lag) and the index file's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bench/logs/page_client.h"

namespace logbench {

struct IndexState {
  int64_t rows = 0;
  int64_t lag_rows = 0;
  int64_t bytes = 0;
};

// The index's state from one GET /metrics. Nothing when kestrand does not
// answer or keeps no index (`error` says which).
std::optional<IndexState> ReadIndexState(PageClient& client, std::string& error);

// The value of metric `name` (without labels) in the text `metrics`.
std::optional<double> MetricValue(const std::string& metrics, const std::string& name);

}  // namespace logbench
