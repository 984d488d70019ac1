// The series of one match: what each of its four teams looked like at each
// status report, on a time axis from the match's first report. Built from
// the rows of the match's export (reports only), each payload decoded as
// the export decodes it. Both the timeline page (its events) and the
// charts' JSON are made from it.
//
// A match holds a few thousand reports; a reused identity may collect far
// more over a day, so a series keeps at most kMaxSeriesSamples reports and
// says when it left some out.
//
// Pure values and functions; a SeriesBuilder is used by one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "k4field/k4field.h"
#include "kestrand/k4fieldlog/row_source.h"
#include "kestrand/problems/station_mode.h"

namespace matches {

// About 30 bytes a sample: some 6 MB at most per request.
inline constexpr size_t kMaxSeriesSamples = 200000;

// What a team is doing, from its FieldBits (the one reading the live feed
// uses too).
using TeamMode = problems::StationMode;
using problems::ModeOf;

// "No mode", "Disabled", "Autonomous", "Driver control".
std::string_view ModeName(TeamMode mode);
inline constexpr size_t kModeCount = 4;

// One team at one report.
struct TeamSample {
  bool connected = false;  // Status bit 0x0001
  TeamMode mode = TeamMode::kNone;
  uint8_t battery = 0;  // percent
  uint8_t quality = 0;  // radio quality, 0 to 255
  int8_t rssi = 0;
  bool operator==(const TeamSample&) const = default;
};

// One report.
struct MatchSample {
  int64_t millis = 0;  // from the match's first report
  std::array<TeamSample, k4field::kTeamCount> teams{};
  bool operator==(const MatchSample&) const = default;
};

struct MatchSeries {
  std::vector<MatchSample> samples;  // in time order (ties in row order)
  // The team names of the last report, as the field page shows them
  // ("(blank)" when the first byte is 0).
  std::array<std::string, k4field::kTeamCount> names;
  // The team pages' links of those names; empty for "(blank)".
  std::array<std::string, k4field::kTeamCount> name_hrefs;
  std::string first_time;        // stored time text of the first report
  std::string last_time;         // and of the last
  int64_t unreadable_times = 0;  // reports left out: their time is no time
  int64_t left_out = 0;          // reports beyond kMaxSeriesSamples, left out

  // Milliseconds from the first report to the last; 0 without reports.
  int64_t length_millis() const { return samples.empty() ? 0 : samples.back().millis; }
};

// Collects export rows in the order the database yields them.
class SeriesBuilder {
 public:
  void Add(std::span<const k4fieldlog::ExportRow> rows);
  // The series, sorted by time.
  MatchSeries Finish() &&;

 private:
  // A report with its stored time as a count; `millis` is set at Finish.
  std::vector<std::pair<int64_t, MatchSample>> timed_;
  // The earliest and the latest report so far (ties: the first and the
  // last of them in row order).
  int64_t first_wall_ = 0;
  int64_t last_wall_ = 0;
  std::string first_time_;
  std::string last_time_;
  std::array<std::string, k4field::kTeamCount> last_names_;
  std::array<std::string, k4field::kTeamCount> last_name_hrefs_;
  int64_t unreadable_times_ = 0;
  int64_t left_out_ = 0;
};

// The series of `match` read through `rows`; on a reading failure, how it
// failed (the rows before it are dropped).
struct SeriesRead {
  MatchSeries series;
  kestrand::Status result;
};
SeriesRead ReadMatchSeries(k4fieldlog::MatchRowSource& rows, const k4fieldlog::MatchKey& match);

// At most `max_points` samples for drawing: runs of consecutive samples
// merged into one at the run's first time, holding the worst of the run
// (link lost if it was lost once, the lowest battery, quality and RSSI,
// the mode of the run's last sample), so a short loss still shows.
// Samples at or under the limit (or any, for a limit of 0) come back as
// they are.
std::vector<MatchSample> ChartPoints(std::span<const MatchSample> samples, size_t max_points);

}  // namespace matches
