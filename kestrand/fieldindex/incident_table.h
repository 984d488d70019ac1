// The incidents of the field log, as the problem rules find them in the
// status reports taken in rowid order, and the answers over them.
//
// Each field is followed one match at a time: its stations' link losses
// (LinkLossRule) and readings (HeldReading), and whether its match is
// running (its timer changed between its last two reports). A report of
// another match ends what the last one left open at that match's last
// report. A field silence starts at the last report of a running match and
// ends at the field's next report: the clock (CheckSilence) opens it while
// nothing arrives, or the next report finds the gap when no clock saw it
// (a build from the stored rows).
//
// Its memory is bounded: past max_incidents it drops down to seven eighths,
// the incidents of the matches with the fewest reports first.
//
// Threads: none of its own; IncidentIndex locks it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrand/fieldindex/incident.h"
#include "kestrand/fieldindex/team_report.h"
#include "kestrand/problems/held_reading.h"
#include "kestrand/problems/link_loss_rule.h"

namespace fieldindex {

class IncidentTable {
 public:
  IncidentTable(size_t max_incidents, size_t max_pending_changes)
      : max_incidents_(max_incidents), max_pending_(max_pending_changes) {}
  IncidentTable(IncidentTable&&) = default;
  IncidentTable& operator=(IncidentTable&&) = default;

  // A stored status report; reports come in rowid order.
  void Apply(const TeamReport& report);
  // Opens a field silence for each field of a running match whose last
  // report is more than the rule's time before `now_wall_ms`.
  void CheckSilence(int64_t now_wall_ms);

  // Keep each start and end for TakeChanges from now on (a build's table
  // keeps none).
  void KeepChanges() { keep_changes_ = true; }
  std::vector<Incident> TakeChanges();

  IncidentPage List(const IncidentFilter& filter, size_t limit,
                    const std::optional<IncidentCursor>& before) const;
  DaySummary Summary(std::string_view day) const;
  DayCounts Count(std::string_view day) const;

  const std::array<uint64_t, problems::kProblemKinds>& started_total() const { return started_; }
  const std::array<uint64_t, problems::kProblemKinds>& ongoing() const { return ongoing_; }
  uint64_t dropped_total() const { return dropped_; }
  size_t size() const { return incidents_.size(); }
  size_t MemoryBytes() const;

 private:
  // Incidents are kept in the order of their key: start, then id.
  using Key = IncidentCursor;
  static Key KeyOf(const Incident& incident) { return Key{incident.start_wall_ms, incident.id}; }

  struct StationTrack {
    problems::LinkLossRule link;
    problems::HeldReading battery;
    problems::HeldReading radio;
    std::optional<Key> open_link, open_battery, open_radio;
  };
  struct FieldTrack {
    MatchKey match;
    int64_t match_first_wall = 0;
    int64_t match_reports = 0;  // of this match on this field so far
    int64_t last_wall = 0;
    std::string last_time;
    uint32_t last_timer = 0;
    bool running = false;
    std::optional<Key> open_silence;
    std::array<StationTrack, k4field::kTeamCount> stations;
  };
  // What a match's incidents weigh when the table must drop some.
  struct MatchWeight {
    int64_t reports = 0;
    int64_t incidents = 0;
  };

  // A new incident starting at `wall_ms` (`time` its text) on `field`.
  Key Open(problems::ProblemKind kind, FieldKey field, const FieldTrack& track,
           std::optional<uint8_t> station, std::string team, int64_t wall_ms, std::string_view time,
           std::optional<uint8_t> worst);
  // The incident at `key` ended at `end_wall_ms`.
  void Close(std::optional<Key>& key, int64_t end_wall_ms, std::optional<uint8_t> worst = {});
  Incident* Find(const Key& key);
  void Insert(Incident incident);
  void Changed(const Incident& incident);
  // The field's match ended at its last report.
  void EndMatch(FieldTrack& track);
  void ApplyReading(FieldKey field, FieldTrack& track, size_t station, const TeamReport& report,
                    problems::ProblemKind kind, bool holds, uint8_t value);
  void DropPastLimits();

  size_t max_incidents_;
  size_t max_pending_;
  bool keep_changes_ = false;
  uint64_t next_id_ = 1;
  std::vector<Incident> incidents_;  // by Key, ascending
  std::unordered_map<FieldKey, FieldTrack> fields_;
  std::unordered_map<MatchKey, MatchWeight, MatchKeyHash> weights_;
  std::deque<Incident> changes_;
  std::array<uint64_t, problems::kProblemKinds> started_{};
  std::array<uint64_t, problems::kProblemKinds> ongoing_{};
  uint64_t dropped_ = 0;
};

}  // namespace fieldindex
