/*
 * Turns the stored rows of one match into a time-ordered series of per-team samples, and thins
 * such a series for charting. ReadMatchSeries feeds chunks of rows to a SeriesBuilder, which
 * decodes them as they arrive while tracking the earliest and latest wall times. Finish then sorts
 * the samples and rebases them to the earliest time, so it has to come after the last Add.
 * ChartPoints works separately on finished samples, merging neighbours so that brief drops still
 * show.
 */
#include "kestrand/matches/match_series.h"

#include <algorithm>

#include "k4field/flag_tables.h"
#include "k4field/json_text.h"
#include "k4field/messages.h"
#include "kestrand/base/stored_time.h"
#include "kestrand/fieldindex/team_report.h"
#include "kestrand/web/team_path.h"

namespace matches {
namespace {

constexpr uint16_t kStatusConnected = k4field::FlagBit(k4field::kTeamStatusFlagNames, "Connected");

// Indexed by the numeric value of TeamMode, so the order here has to follow the enum.
constexpr std::array<std::string_view, kModeCount> kModeNames = {"No mode", "Disabled",
                                                                 "Autonomous", "Driver control"};

constexpr std::string_view kBlankTeamName = "(blank)";

TeamSample SampleOf(const k4field::TeamStatus& team) {
  TeamSample sample;
  sample.connected = (static_cast<uint16_t>(team.Status) & kStatusConnected) != 0;
  sample.mode = ModeOf(team.FieldBits);
  sample.battery = team.BatteryLevel;
  sample.quality = team.RadioQuality;
  sample.rssi = team.RadioRSSI;
  return sample;
}

std::string TeamNameText(const k4field::TeamName& name) {
  if (name.bytes[0] == 0) return std::string(kBlankTeamName);
  return k4field::ToValidUTF8(k4field::String(name));
}

// The worst of two samples of one team, `later` giving the mode.
TeamSample Worse(const TeamSample& earlier, const TeamSample& later) {
  TeamSample worst = later;
  worst.connected = earlier.connected && later.connected;
  // Each reading takes its own minimum, so the result can mix values that no single sample held.
  worst.battery = std::min(earlier.battery, later.battery);
  worst.quality = std::min(earlier.quality, later.quality);
  worst.rssi = std::min(earlier.rssi, later.rssi);
  return worst;
}

}  // namespace

std::string_view ModeName(TeamMode mode) { return kModeNames[static_cast<size_t>(mode)]; }

void SeriesBuilder::Add(std::span<const k4fieldlog::ExportRow> rows) {
  for (const k4fieldlog::ExportRow& row : rows) {
    const std::optional<logtime::StoredTime> time = logtime::ParseStoredTime(row.timestamp);
    if (!time) {
      ++unreadable_times_;
      continue;
    }
    // Checked after parsing, so a row with an unreadable time counts as unreadable even when the
    // series is full. Rows left out here don't move the first or last time either.
    if (timed_.size() >= kMaxSeriesSamples) {
      ++left_out_;
      continue;
    }
    const int64_t wall = logtime::WallClockMillis(*time);
    k4field::SystemStatus status;
    k4field::Decode(row.data, status);  // a short payload leaves the all-zero record
    MatchSample sample;
    for (size_t t = 0; t < status.TeamStatus.size(); ++t) {
      sample.teams[t] = SampleOf(status.TeamStatus[t]);
    }
    if (timed_.empty() || wall < first_wall_) {
      first_wall_ = wall;
      first_time_ = row.timestamp;
    }
    // On equal times the later-stored row wins here, while the strict comparison above keeps the
    // earlier-stored one as first.
    if (timed_.empty() || wall >= last_wall_) {
      last_wall_ = wall;
      last_time_ = row.timestamp;
      for (size_t t = 0; t < status.TeamStatus.size(); ++t) {
        const k4field::TeamName& name = status.TeamStatus[t].TeamName;
        last_names_[t] = TeamNameText(name);
        last_name_hrefs_[t] =
            name.bytes[0] == 0 ? std::string() : web::TeamPageHref(fieldindex::TeamKeyOf(name));
      }
    }
    // The wall time stays beside the sample because a later row may still lower first_wall_;
    // offsets are worked out in Finish.
    timed_.emplace_back(wall, sample);
  }
}

MatchSeries SeriesBuilder::Finish() && {
  // Rows come in the order they were stored, which is the order of their
  // receive times unless the clock was set back meanwhile.
  std::stable_sort(timed_.begin(), timed_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  MatchSeries series;
  series.samples.reserve(timed_.size());
  for (auto& [wall, sample] : timed_) {
    // Never negative, as first_wall_ is the minimum: wall times 5000 and 5020 give 0 and 20.
    sample.millis = wall - first_wall_;
    series.samples.push_back(sample);
  }
  if (!timed_.empty()) {
    series.names = std::move(last_names_);
    series.name_hrefs = std::move(last_name_hrefs_);
  }
  series.first_time = std::move(first_time_);
  series.last_time = std::move(last_time_);
  series.unreadable_times = unreadable_times_;
  series.left_out = left_out_;
  return series;
}

SeriesRead ReadMatchSeries(k4fieldlog::MatchRowSource& rows, const k4fieldlog::MatchKey& match) {
  SeriesBuilder builder;
  SeriesRead read;
  read.result = rows.ReadExportRows(
      match, [&builder](std::span<const k4fieldlog::ExportRow> chunk) { builder.Add(chunk); });
  // A failed read drops the rows gathered so far, leaving the series as default-constructed.
  if (read.result.ok()) {
    read.series = std::move(builder).Finish();
  }
  return read;
}

std::vector<MatchSample> ChartPoints(std::span<const MatchSample> samples, size_t max_points) {
  if (samples.size() <= max_points || max_points == 0) {
    return std::vector<MatchSample>(samples.begin(), samples.end());
  }
  // Rounded up to stay within max_points: 10 samples with a limit of 4 give runs of 3, starting at
  // 0, 3, 6 and 9. Rounding down would give runs of 2 and 5 points.
  const size_t run = (samples.size() + max_points - 1) / max_points;
  std::vector<MatchSample> points;
  points.reserve(max_points);
  for (size_t begin = 0; begin < samples.size(); begin += run) {
    const size_t end = std::min(samples.size(), begin + run);
    // The point keeps the time of the run's first sample, while each team's mode ends up being
    // that of the last.
    MatchSample point = samples[begin];
    for (size_t i = begin + 1; i < end; ++i) {
      for (size_t t = 0; t < point.teams.size(); ++t) {
        point.teams[t] = Worse(point.teams[t], samples[i].teams[t]);
      }
    }
    points.push_back(point);
  }
  return points;
}

}  // namespace matches
