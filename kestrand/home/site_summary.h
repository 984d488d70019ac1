// The summary "/" opens with and "/api/summary" serves: fields known and
// reporting, matches recorded and recent, today's incidents and those still
// going on, the application log's error rows of the last hour, and what
// each intake stored and dropped since start.
//
// Every number comes from memory (the status table, the match directory,
// the incident index, the consumer's error tally and the intake counters),
// so the summary is
// taken on the I/O thread, for each request, without reading a table.
//
// Threads: TakeSummary from any thread, several at once; the sources lock
// what they hold.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kestrand/applog/error_tally.h"
#include "kestrand/applog/log_table.h"
#include "kestrand/fieldindex/incident_index.h"
#include "kestrand/fieldindex/match_directory.h"
#include "kestrand/k4fieldlog/status_table.h"
#include "kestrand/metrics/intake_totals.h"

namespace home {

// A field reports when its latest status report is this recent.
inline constexpr std::chrono::seconds kReportingWithin{10};
// Matches and error rows are recent from the minute this long ago on.
inline constexpr std::chrono::minutes kRecentWithin{60};

// Where the summary's numbers come from; each must outlive the serving.
struct SummarySources {
  // Both unset while field logging is off.
  const k4fieldlog::StatusTable* status = nullptr;
  const fieldindex::MatchDirectory* directory = nullptr;
  const fieldindex::IncidentIndex* incidents = nullptr;
  const kestrand::ErrorTally* errors = nullptr;
  std::function<metrics::IntakeTotals()> intake = nullptr;
};

// The moment a summary is taken at, on both clocks: the stored time texts
// follow the wall clock, a report's age the steady one.
struct SummaryTime {
  std::chrono::system_clock::time_point wall;
  std::chrono::steady_clock::time_point steady;
  static SummaryTime Now() {
    return {std::chrono::system_clock::now(), std::chrono::steady_clock::now()};
  }
};

struct SiteSummary {
  struct Fields {
    size_t known = 0;      // fields that have reported
    size_t reporting = 0;  // those whose latest report is within kReportingWithin
  };
  struct Matches {
    size_t total = 0;      // match identities recorded
    size_t last_hour = 0;  // those with rows from `since` on
    bool complete = true;  // false while the directory still reads the table
  };
  struct Incidents {
    int64_t today = 0;     // started today (the local date of the stored time)
    int64_t ongoing = 0;   // of those, still going on
    bool complete = true;  // false while the index still reads the table
  };
  // Nothing while field logging is off.
  std::optional<Fields> fields;
  std::optional<Matches> matches;
  std::optional<Incidents> incidents;
  // The minute the recent counts start at, "YYYY-MM-DD HH:MM" local time:
  // kRecentWithin before the moment taken, as the log viewer's `since`.
  std::string since;
  uint64_t errors_last_hour = 0;
  std::optional<kestrand::StoredLogRow> newest_error;
  metrics::IntakeTotals intake;
};

SiteSummary TakeSummary(const SummarySources& sources, const SummaryTime& now);

}  // namespace home
