/*
 * Turns each field's reports, in order, into incidents. Apply compares a report with what the
 * field's track remembers of the one before, then lets each station's rules decide whether a
 * problem starts or ends. Open and Close carry that out on incidents_, a vector sorted by start
 * time and id, and keep the counts, the match weights and the queue of changes in step. Tracks
 * refer to their open incidents by key, and lookups and paging search by the same order. There is
 * no lock here; the caller has to hold one.
 */
#include "kestrand/fieldindex/incident_table.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "kestrand/fieldindex/bounded_table.h"
#include "kestrand/problems/field_silence.h"
#include "kestrand/problems/station_rules.h"

namespace fieldindex {
namespace {

using problems::ProblemKind;

bool Before(const IncidentCursor& a, const IncidentCursor& b) {
  return std::tie(a.start_wall_ms, a.id) < std::tie(b.start_wall_ms, b.id);
}

// For the per-kind counters, so the enum's values have to run from 0 and stay below kProblemKinds.
size_t Index(ProblemKind kind) { return static_cast<size_t>(kind); }

bool Admits(const IncidentFilter& filter, const Incident& incident) {
  if (filter.kind && incident.kind != *filter.kind) return false;
  if (filter.field && incident.field != *filter.field) return false;
  // An incident without a station never matches a team, not even an empty name, which would
  // otherwise equal the empty team of a fieldSilent.
  if (filter.team && (incident.station == std::nullopt || incident.team != *filter.team)) {
    return false;
  }
  if (filter.ongoing_only && !incident.ongoing()) return false;
  // Compared as text: the prefix "2026-05-06" sorts before every full time of that day, so as
  // since it lets the whole day in, and as until_below it keeps the whole day out.
  if (!filter.since.empty() && incident.start < filter.since) return false;
  if (!filter.until_below.empty() && !(incident.start < filter.until_below)) return false;
  return true;
}

}  // namespace

// The order matters: silence and the end of a match are judged against the previous report, so the
// track takes in the new one only after both. The station rules come last, on a track that already
// belongs to this report's match.
void IncidentTable::Apply(const TeamReport& report) {
  auto [at, first] = fields_.try_emplace(report.field);
  FieldTrack& track = at->second;
  if (!first) {
    // Whatever match this report belongs to, it shows the field is alive again, so the silence
    // ends at its time.
    if (track.open_silence) {
      Close(track.open_silence, report.wall_millis);
    } else if (problems::Silent(track.running, report.wall_millis - track.last_wall)) {
      // No clock saw it (a build): the gap is the silence, ended already.
      std::optional<Key> silence =
          Open(ProblemKind::kFieldSilent, report.field, track, std::nullopt, {}, track.last_wall,
               track.last_time, std::nullopt);
      // The track still holds the earlier report, so the silence belongs to that report's match.
      // With reports at 2000 and 8000 in a running match, it starts at 2000 and lasts 6000.
      Close(silence, report.wall_millis);
    }
    // A match's first report has no earlier one of its own to run from.
    track.running =
        report.match == track.match && problems::MatchRunning(track.last_timer, report.match_timer);
    // Has to come before the track is reset below, as it needs the old stations and the old
    // last_wall.
    if (report.match != track.match) EndMatch(track);
  }
  if (first || report.match != track.match) {
    track.match = report.match;
    track.match_first_wall = report.wall_millis;
    track.match_reports = 0;
    // Fresh rules for the new match; EndMatch closes the incidents but does not reset the rules
    // itself.
    track.stations = {};
  }
  ++track.match_reports;
  track.last_wall = report.wall_millis;
  track.last_time = report.time;
  track.last_timer = report.match_timer;
  // A match gets a weight only with its first incident, when Open seeds it with match_reports. If
  // that happens at the 40th report the weight starts at 40, and the next report makes it 41 here;
  // this report is not counted twice, as its own incidents open further down.
  if (auto weight = weights_.find(report.match); weight != weights_.end()) ++weight->second.reports;

  for (size_t s = 0; s < k4field::kTeamCount; ++s) {
    const StationReport& seen = report.stations[s];
    StationTrack& station = track.stations[s];
    switch (station.link.Next(seen.connected)) {
      case problems::LinkLossRule::Change::kStarted:
        station.open_link =
            Open(ProblemKind::kLinkLost, report.field, track, static_cast<uint8_t>(s), seen.name,
                 report.wall_millis, report.time, std::nullopt);
        break;
      case problems::LinkLossRule::Change::kEnded:
        // Does nothing if the key is gone, as after the incident was dropped for space.
        Close(station.open_link, report.wall_millis);
        break;
      case problems::LinkLossRule::Change::kNone:
        break;
    }
    const problems::StationReading reading{!seen.name.empty(), seen.connected, seen.battery,
                                           seen.quality};
    ApplyReading(report.field, track, s, report, ProblemKind::kLowBattery,
                 problems::LowBattery(reading), seen.battery);
    ApplyReading(report.field, track, s, report, ProblemKind::kPoorRadio,
                 problems::PoorRadio(reading), seen.quality);
  }
  // Only once the stations are done. Dropping from within Open could erase the new incident before
  // its key is stored in the track, and the track would keep a key to nothing.
  DropPastLimits();
}

void IncidentTable::ApplyReading(FieldKey field, FieldTrack& track, size_t s,
                                 const TeamReport& report, ProblemKind kind, bool holds,
                                 uint8_t value) {
  StationTrack& station = track.stations[s];
  const bool battery = kind == ProblemKind::kLowBattery;
  problems::HeldReading& rule = battery ? station.battery : station.radio;
  std::optional<Key>& open = battery ? station.open_battery : station.open_radio;
  // Read before Next, which may lower it; the comparison below shows whether this report brought a
  // new low.
  const uint8_t worst_before = rule.worst();
  const problems::HeldReading::Step step = rule.Next(holds, value, report.wall_millis);
  // The end comes first: open holds one key, and a start in the same step would overwrite it. The
  // end time is the one the rule gives, which need not be this report's.
  if (step.ended_at_ms) Close(open, *step.ended_at_ms, step.ended_worst);
  if (step.started) {
    open = Open(kind, field, track, static_cast<uint8_t>(s), report.stations[s].name,
                report.wall_millis, report.time, value);
  } else if (open && rule.worst() != worst_before) {
    // A new low while it lasts: shown at once, sent with its end.
    if (Incident* incident = Find(*open)) incident->worst = rule.worst();
  }
}

void IncidentTable::EndMatch(FieldTrack& track) {
  for (StationTrack& station : track.stations) {
    // Ends at the match's last report, not at the one that revealed the new match. A link lost at
    // 8000 in a match last heard at 8500 lasted 500, however long the break before the next match.
    if (station.link.lost()) Close(station.open_link, track.last_wall);
    // Taken before the rule is closed, so that it is the low of the reading now ending.
    const uint8_t battery_worst = station.battery.worst();
    if (const auto end = station.battery.Close(track.last_wall)) {
      Close(station.open_battery, *end, battery_worst);
    }
    const uint8_t radio_worst = station.radio.worst();
    if (const auto end = station.radio.Close(track.last_wall)) {
      Close(station.open_radio, *end, radio_worst);
    }
  }
}

void IncidentTable::CheckSilence(int64_t now_wall_ms) {
  for (auto& [field, track] : fields_) {
    // The open key keeps a silence from being started again at each check while it lasts.
    if (track.open_silence || !problems::Silent(track.running, now_wall_ms - track.last_wall)) {
      continue;
    }
    // Dated back to the last report, the moment the field went quiet, and not to the time of the
    // check.
    track.open_silence = Open(ProblemKind::kFieldSilent, field, track, std::nullopt, {},
                              track.last_wall, track.last_time, std::nullopt);
  }
  DropPastLimits();
}

IncidentTable::Key IncidentTable::Open(ProblemKind kind, FieldKey field, const FieldTrack& track,
                                       std::optional<uint8_t> station, std::string team,
                                       int64_t wall_ms, std::string_view time,
                                       std::optional<uint8_t> worst) {
  Incident incident;
  incident.id = next_id_++;
  incident.kind = kind;
  incident.field = field;
  incident.station = station;
  incident.team = std::move(team);
  incident.match = track.match;
  incident.start = std::string(time);
  incident.start_wall_ms = wall_ms;
  incident.at_ms = wall_ms - track.match_first_wall;
  incident.worst = worst;
  ++started_[Index(kind)];
  ++ongoing_[Index(kind)];
  auto [weight, fresh] = weights_.try_emplace(track.match);
  if (fresh) weight->second.reports = track.match_reports;
  ++weight->second.incidents;
  // Callers keep this key, not a pointer: later inserts and drops move the incidents in the
  // vector.
  const Key key = KeyOf(incident);
  // Queued before Insert, which moves the incident away.
  Changed(incident);
  Insert(std::move(incident));
  return key;
}

// Safe to call with an empty key or for an incident already dropped; either way the key ends up
// empty. A worst value is written only if one is given, so a link loss or silence keeps none.
void IncidentTable::Close(std::optional<Key>& key, int64_t end_wall_ms,
                          std::optional<uint8_t> worst) {
  if (!key) return;
  if (Incident* incident = Find(*key); incident != nullptr && incident->ongoing()) {
    // Never below 0, even if the clock was set back and the end reads earlier than the start.
    incident->lasted_ms = std::max<int64_t>(0, end_wall_ms - incident->start_wall_ms);
    if (worst) incident->worst = worst;
    --ongoing_[Index(incident->kind)];
    Changed(*incident);
  }
  key.reset();
}

// A binary search, so it relies on incidents_ staying sorted by Before. The pointer holds only
// until the next insert or drop.
Incident* IncidentTable::Find(const Key& key) {
  auto at = std::lower_bound(incidents_.begin(), incidents_.end(), key,
                             [](const Incident& i, const Key& k) { return Before(KeyOf(i), k); });
  return at != incidents_.end() && KeyOf(*at) == key ? &*at : nullptr;
}

void IncidentTable::Insert(Incident incident) {
  // Nearly always the newest; a field silence starts earlier.
  const Key key = KeyOf(incident);
  if (incidents_.empty() || Before(KeyOf(incidents_.back()), key)) {
    incidents_.push_back(std::move(incident));
    return;
  }
  auto at = std::upper_bound(incidents_.begin(), incidents_.end(), key,
                             [](const Key& k, const Incident& i) { return Before(k, KeyOf(i)); });
  // A silence dated 10:00:02 but opened after another field's loss of 10:00:04 goes in ahead of
  // it, although its id is higher.
  incidents_.insert(at, std::move(incident));
}

void IncidentTable::Changed(const Incident& incident) {
  if (!keep_changes_) return;
  if (changes_.size() >= max_pending_) changes_.pop_front();
  // A copy: a start not yet taken still shows the incident as ongoing after it has ended, and the
  // end follows as an entry of its own.
  changes_.push_back(incident);
}

std::vector<Incident> IncidentTable::TakeChanges() {
  std::vector<Incident> taken(std::make_move_iterator(changes_.begin()),
                              std::make_move_iterator(changes_.end()));
  changes_.clear();
  return taken;
}

void IncidentTable::DropPastLimits() {
  if (incidents_.size() <= max_incidents_) return;
  // Whole matches are dropped until at most this many incidents are left. From 101 with 90 to
  // keep, matches of 3, 5 and 4 incidents leave 98, 93 and 89, and there it stops.
  const size_t keep = KeepAfterDrop(max_incidents_);
  std::vector<DropCandidate> candidates;
  candidates.reserve(weights_.size());
  for (const auto& [match, weight] : weights_) {
    candidates.push_back(DropCandidate{weight.reports, 0, match});
  }
  size_t left = incidents_.size();
  std::set<MatchKey> dropping;
  for (const DropCandidate& candidate : DropOrder(std::move(candidates), 0, false)) {
    if (left <= keep) break;
    const MatchWeight& weight = weights_.at(candidate.key);
    left -= std::min<size_t>(left, static_cast<size_t>(weight.incidents));
    dropping.insert(candidate.key);
  }
  // Open incidents of a dropped match are forgotten by their field too.
  for (auto& [field, track] : fields_) {
    if (!dropping.contains(track.match)) continue;
    track.open_silence.reset();
    for (StationTrack& station : track.stations) {
      // The rule keeps its own state, so a link that is still down does not start a second
      // incident at the next report.
      station.open_link.reset();
      station.open_battery.reset();
      station.open_radio.reset();
    }
  }
  std::erase_if(incidents_, [&](const Incident& incident) {
    if (!dropping.contains(incident.match)) return false;
    // Close will not find this incident any more, so the ongoing count has to go down here.
    if (incident.ongoing()) --ongoing_[Index(incident.kind)];
    ++dropped_;
    return true;
  });
  for (const MatchKey& match : dropping) weights_.erase(match);
}

IncidentPage IncidentTable::List(const IncidentFilter& filter, size_t limit,
                                 const std::optional<IncidentCursor>& before) const {
  IncidentPage page;
  auto end = incidents_.end();
  if (before) {
    // Stops at the first incident not before the cursor, so the walk back begins with the next
    // older one. The cursor's own incident need not exist any longer.
    end = std::lower_bound(incidents_.begin(), incidents_.end(), *before,
                           [](const Incident& i, const Key& k) { return Before(KeyOf(i), k); });
  }
  for (auto at = end; at != incidents_.begin();) {
    --at;
    if (!Admits(filter, *at)) continue;
    // Tested only when one more admitted incident turns up, so a page that is exactly full with
    // nothing after it gets no cursor. The limit has to be at least 1 for back().
    if (page.incidents.size() == limit) {
      page.next = KeyOf(page.incidents.back());
      break;
    }
    page.incidents.push_back(*at);
  }
  return page;
}

DaySummary IncidentTable::Summary(std::string_view day) const {
  DaySummary summary;
  // The name views point into incidents_, which must not change until the names are copied into
  // the summary below.
  std::map<FieldKey, std::pair<int64_t, std::set<std::string_view>>> fields;
  std::map<std::string_view, std::pair<std::set<FieldKey>, int64_t>> teams;
  for (auto at = incidents_.rbegin(); at != incidents_.rend(); ++at) {
    const Incident& incident = *at;
    if (!incident.start.starts_with(day)) {
      // Newest first: once before the day, no later one is on it (a
      // clock set back aside).
      if (incident.start < day) break;
      continue;
    }
    ++summary.incidents;
    if (incident.ongoing()) ++summary.ongoing;
    if (incident.kind != ProblemKind::kLinkLost) continue;
    auto& field = fields[incident.field];
    ++field.first;
    // A loss at a station without a name counts for the field but makes no team line.
    if (incident.team.empty()) continue;
    // Past the bound the field's losses still count; only its number of teams stops growing.
    if (field.second.size() < kMaxSummaryTeamsPerField) field.second.insert(incident.team);
    auto team = teams.find(incident.team);
    if (team == teams.end()) {
      // Only names not seen yet are turned away; teams already in the map go on counting.
      if (teams.size() >= kMaxSummaryTeams) {
        summary.cut = true;
        continue;
      }
      team = teams.try_emplace(incident.team).first;
    }
    team->second.first.insert(incident.field);
    ++team->second.second;
  }
  for (const auto& [key, field] : fields) {
    summary.fields.push_back(
        FieldLosses{key, field.first, static_cast<int64_t>(field.second.size())});
  }
  for (const auto& [name, team] : teams) {
    summary.teams.push_back(
        TeamLossFields{std::string(name),
                       std::vector<FieldKey>(team.first.begin(), team.first.end()), team.second});
  }
  // Past the bound keep the most telling lines, each list in its own order.
  if (summary.fields.size() > kMaxSummaryLines) {
    summary.cut = true;
    // Teams come before losses: a field that lost 3 teams once each ranks above one that lost a
    // single team 40 times. The sort is stable, so of equal fields the lower numbers stay.
    std::stable_sort(summary.fields.begin(), summary.fields.end(),
                     [](const FieldLosses& a, const FieldLosses& b) {
                       return std::tie(a.teams, a.losses) > std::tie(b.teams, b.losses);
                     });
    summary.fields.resize(kMaxSummaryLines);
    std::sort(summary.fields.begin(), summary.fields.end(),
              [](const FieldLosses& a, const FieldLosses& b) { return a.field < b.field; });
  }
  if (summary.teams.size() > kMaxSummaryLines) {
    summary.cut = true;
    std::stable_sort(summary.teams.begin(), summary.teams.end(),
                     [](const TeamLossFields& a, const TeamLossFields& b) {
                       // make_tuple, as size() gives a temporary and std::tie takes only lvalues.
                       return std::make_tuple(a.fields.size(), a.losses) >
                              std::make_tuple(b.fields.size(), b.losses);
                     });
    summary.teams.resize(kMaxSummaryLines);
    std::sort(summary.teams.begin(), summary.teams.end(),
              [](const TeamLossFields& a, const TeamLossFields& b) { return a.team < b.team; });
  }
  return summary;
}

DayCounts IncidentTable::Count(std::string_view day) const {
  DayCounts counts;
  for (auto at = incidents_.rbegin(); at != incidents_.rend(); ++at) {
    if (!at->start.starts_with(day)) {
      // The same early stop as in Summary: for "2026-05-06" later days are skipped, and the first
      // start that sorts below it ends the walk.
      if (at->start < day) break;
      continue;
    }
    ++counts.incidents;
    if (at->ongoing()) ++counts.ongoing;
  }
  return counts;
}

size_t IncidentTable::MemoryBytes() const {
  size_t bytes = incidents_.capacity() * sizeof(Incident) + changes_.size() * sizeof(Incident);
  for (const Incident& incident : incidents_) {
    bytes += StringHeapBytes(incident.team) + StringHeapBytes(incident.start);
  }
  // An allowance for the pointers of each map entry, so the total is an estimate. The loop above
  // visits every incident, which makes the call linear in their number.
  constexpr size_t kNodeOverhead = 4 * sizeof(void*);
  bytes += fields_.size() * (sizeof(FieldTrack) + kNodeOverhead);
  bytes += weights_.size() * (sizeof(MatchKey) + sizeof(MatchWeight) + kNodeOverhead);
  return bytes;
}

}  // namespace fieldindex
