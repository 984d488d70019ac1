/*
 * Keeps, for each match, the reports' time span, every station's link state and one entry per
 * field, station and team name, and indexes the entries by team name. Apply must get reports in
 * rowid order, since link losses are followed from one report to the next. A match's track owns
 * its entries; teams hold plain pointers to them, so Erase has to undo both sides and the running
 * totals together. When a total passes its limit, whole matches are dropped and remembered, and
 * their later reports are ignored.
 */
#include "kestrand/fieldindex/team_table.h"

#include <algorithm>

#include "kestrand/fieldindex/bounded_table.h"

namespace fieldindex {
namespace {

// A node of a map or hash table, about: the value and two pointers.
constexpr size_t kNodeOverhead = 3 * sizeof(void*);

// Only ASCII letters are folded; the bytes of other UTF-8 characters compare as they are.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The test for an empty part is needed for an empty name, where the search returns begin, which is
// also end.
bool Holds(std::string_view name, std::string_view part) {
  return std::search(name.begin(), name.end(), part.begin(), part.end(),
                     [](char a, char b) { return LowerAscii(a) == LowerAscii(b); }) != name.end() ||
         part.empty();
}

}  // namespace

// A team that changes station or field within a match gets a further entry. Returns null when the
// match already has its most entries; the caller then goes on without one.
TeamTable::Entry* TeamTable::EntryFor(Track& track, const TeamReport& report, size_t station,
                                      const std::string& name) {
  for (const std::unique_ptr<Entry>& entry : track.entries) {
    if (entry->field == report.field && entry->station == station && entry->team->first == name) {
      return entry.get();
    }
  }
  if (track.entries.size() >= limits_.max_entries_per_match) return nullptr;
  auto entry = std::make_unique<Entry>();
  entry->track = &track;
  // Points at the map's own node, which stays in place while other teams come and go, until Erase
  // removes this team.
  entry->team = &*teams_.try_emplace(name).first;
  entry->field = report.field;
  entry->station = static_cast<uint8_t>(station);
  entry->first_rowid = report.rowid;
  entry->first_time = report.time;
  // The raw pointer stays good when the unique_ptr moves into the track below, as the entry itself
  // does not move.
  entry->team->second.entries.push_back(entry.get());
  ++entries_;
  track.entries.push_back(std::move(entry));
  return track.entries.back().get();
}

void TeamTable::Apply(const TeamReport& report) {
  // Without this, a dropped match would begin again from its later reports and show only a part of
  // itself.
  if (dropped_.MayHold(report.match)) return;
  const auto [at, inserted] = tracks_.try_emplace(report.match);
  Track& track = at->second;
  if (inserted) {
    track.match = report.match;
    track.first_wall = report.wall_millis;
    track.last_wall = report.wall_millis;
  }
  // Stored times need not rise with the rowids, so both ends are compared on each report.
  track.first_wall = std::min(track.first_wall, report.wall_millis);
  track.last_wall = std::max(track.last_wall, report.wall_millis);
  ++track.reports;
  track.last_rowid = report.rowid;
  auto field = std::find_if(track.fields.begin(), track.fields.end(),
                            [&](const FieldTrack& f) { return f.field == report.field; });
  if (field == track.fields.end()) {
    track.fields.push_back(FieldTrack{report.field, {}});
    field = std::prev(track.fields.end());
  }

  for (size_t s = 0; s < report.stations.size(); ++s) {
    const StationReport& seen = report.stations[s];
    // Null for a nameless station and also for a name past the entry limit; the link is followed
    // in both cases.
    Entry* entry = seen.name.empty() ? nullptr : EntryFor(track, report, s, seen.name);
    if (entry != nullptr) {
      ++entry->reports;
      entry->last_time = report.time;
    }
    Station& station = field->stations[s];
    // Fed by every report, named or not, so that the link state stays right when a name appears
    // late or changes.
    switch (station.link.Next(seen.connected)) {
      case problems::LinkLossRule::Change::kEnded:
        if (station.loss_owner != nullptr) {
          // The loss ends under the name it began with, even if the station now carries another.
          // An entry belongs to one field and station, so its last loss is the one this station
          // opened.
          station.loss_owner->losses.back().until_wall = report.wall_millis;
        }
        station.loss_owner = nullptr;
        break;
      case problems::LinkLossRule::Change::kStarted:
        station.loss_owner = nullptr;
        if (entry != nullptr) {
          ++entry->loss_count;
          ++entry->team->second.loss_count;
          // Past the cap a loss is counted but not stored, and has no owner, so its end cannot
          // overwrite an earlier one. With a cap of 2, a third loss gives a count of 3 and two
          // stored losses.
          if (entry->losses.size() < limits_.max_losses_per_entry) {
            entry->losses.push_back(Loss{report.wall_millis, kOpen});
            ++losses_;
            station.loss_owner = entry;
          }
        }
        break;
      case problems::LinkLossRule::Change::kNone:
        break;
    }
    // Readings count only while the station is connected, so a zero sent without a link does not
    // become the lowest value.
    if (seen.connected && entry != nullptr) {
      entry->lowest_battery = std::min(entry->lowest_battery.value_or(seen.battery), seen.battery);
      entry->lowest_quality = std::min(entry->lowest_quality.value_or(seen.quality), seen.quality);
    }
  }
}

size_t TeamTable::DropPastLimits() {
  if (tracks_.size() <= limits_.max_matches && entries_ <= limits_.max_entries &&
      losses_ <= limits_.max_losses) {
    return 0;
  }
  // Dropping starts once a limit is passed but goes on down to the KeepAfterDrop figures, which
  // the loop checks again before each match.
  const size_t keep_matches = KeepAfterDrop(limits_.max_matches);
  const auto others_fit = [this] {
    return entries_ <= KeepAfterDrop(limits_.max_entries) &&
           losses_ <= KeepAfterDrop(limits_.max_losses);
  };
  // The candidates hold copies of the keys, because DropMatch erases from tracks_ while the loop
  // runs.
  std::vector<DropCandidate> candidates;
  candidates.reserve(tracks_.size());
  for (const auto& [key, track] : tracks_) {
    candidates.push_back(DropCandidate{track.reports, track.last_rowid, key});
  }
  // The comparison guards the unsigned subtraction: 5 matches with 8 to keep would otherwise wrap
  // to a huge number.
  const size_t excess = tracks_.size() > keep_matches ? tracks_.size() - keep_matches : 0;
  size_t dropped = 0;
  for (const DropCandidate& candidate : DropOrder(std::move(candidates), excess, others_fit())) {
    if (tracks_.size() <= keep_matches && others_fit()) break;
    DropMatch(candidate.key);
    ++dropped;
  }
  return dropped;
}

// Also remembers a match the table does not hold, so that a later Apply leaves it out.
void TeamTable::DropMatch(const MatchKey& match) {
  dropped_.Add(match);
  Erase(match);
}

// Collects first and drops afterwards, since erasing during the walk would invalidate its
// iterator.
void TeamTable::DropMatches(const std::function<bool(const MatchKey&)>& which) {
  std::vector<MatchKey> matches;
  for (const auto& [key, track] : tracks_) {
    if (which(key)) matches.push_back(key);
  }
  for (const MatchKey& match : matches) DropMatch(match);
}

void TeamTable::Erase(const MatchKey& match) {
  const auto at = tracks_.find(match);
  if (at == tracks_.end()) return;
  for (const std::unique_ptr<Entry>& entry : at->second.entries) {
    Team& team = entry->team->second;
    // EntryFor listed every entry with its team, so the find always succeeds.
    team.entries.erase(std::find(team.entries.begin(), team.entries.end(), entry.get()));
    team.loss_count -= entry->loss_count;
    // Takes off the stored losses only; the team's count above includes those past the cap.
    losses_ -= entry->losses.size();
    --entries_;
    // A team lives only as long as it has entries, so Matches reports it as unknown afterwards.
    if (team.entries.empty()) teams_.erase(entry->team->first);
  }
  tracks_.erase(at);
}

TeamListPage TeamTable::List(size_t limit, const std::optional<std::string>& after,
                             std::string_view contains) const {
  TeamListPage page;
  // Strictly after the given name, so the last team of one page is not repeated on the next.
  auto at = after ? teams_.upper_bound(*after) : teams_.begin();
  for (; at != teams_.end(); ++at) {
    if (!Holds(at->first, contains)) continue;
    // Reached only when one more team fits the filter, so `next` is set just when there is more.
    // With limit 2, teams A, B and C give A and B with next B; A and B alone give no next.
    if (page.teams.size() == limit) {
      if (!page.teams.empty()) page.next = page.teams.back().team;
      break;
    }
    page.teams.push_back(TeamCount{at->first, static_cast<int64_t>(at->second.entries.size()),
                                   at->second.loss_count});
  }
  return page;
}

TeamMatch TeamTable::Answer(const Entry& entry) const {
  const Track& track = *entry.track;
  TeamMatch answer;
  answer.match = track.match;
  answer.field = entry.field;
  answer.station = entry.station;
  answer.first_time = entry.first_time;
  answer.last_time = entry.last_time;
  answer.link_loss_count = entry.loss_count;
  answer.lowest_battery = entry.lowest_battery;
  answer.lowest_quality = entry.lowest_quality;
  answer.reports = entry.reports;
  answer.match_millis = track.last_wall - track.first_wall;
  for (const Loss& loss : entry.losses) {
    // An open loss lasts to the match's last report. With first 1000, loss at 3000 and last 9000,
    // the answer is start 2000 and length 6000.
    const int64_t until = loss.until_wall == kOpen ? track.last_wall : loss.until_wall;
    answer.link_losses.push_back(TeamLoss{loss.at_wall - track.first_wall, until - loss.at_wall});
  }
  return answer;
}

std::optional<std::vector<TeamMatch>> TeamTable::Matches(std::string_view team, size_t max) const {
  const auto at = teams_.find(team);
  if (at == teams_.end()) return std::nullopt;
  const std::vector<Entry*>& entries = at->second.entries;
  // Leaves out the entries created first: 1200 entries with a maximum of 1000 skip 200.
  const size_t skip = entries.size() > max ? entries.size() - max : 0;
  std::vector<TeamMatch> matches;
  matches.reserve(entries.size() - skip);
  for (size_t i = skip; i < entries.size(); ++i) matches.push_back(Answer(*entries[i]));
  return matches;
}

std::array<std::vector<std::string>, k4field::kTeamCount> TeamTable::NamesOf(
    const MatchKey& match) const {
  std::array<std::vector<std::string>, k4field::kTeamCount> names;
  const auto at = tracks_.find(match);
  if (at == tracks_.end()) return names;
  for (const std::unique_ptr<Entry>& entry : at->second.entries) {
    std::vector<std::string>& station = names[entry->station];
    const std::string& name = entry->team->first;
    // The same name at one station on two fields has two entries but is listed once.
    if (std::find(station.begin(), station.end(), name) == station.end()) station.push_back(name);
  }
  return names;
}

// An estimate that counts capacities rather than sizes, as spare room takes memory too. It walks
// every team, match and entry, so its cost grows with the table.
size_t TeamTable::MemoryBytes() const {
  size_t bytes = dropped_.MemoryBytes() + tracks_.bucket_count() * sizeof(void*);
  for (const auto& [name, team] : teams_) {
    bytes += kNodeOverhead + sizeof(Teams::value_type) + StringHeapBytes(name) +
             team.entries.capacity() * sizeof(Entry*);
  }
  for (const auto& [key, track] : tracks_) {
    bytes += kNodeOverhead + sizeof(std::pair<const MatchKey, Track>) +
             track.fields.capacity() * sizeof(FieldTrack) +
             track.entries.capacity() * sizeof(std::unique_ptr<Entry>);
    for (const std::unique_ptr<Entry>& entry : track.entries) {
      bytes += sizeof(Entry) + StringHeapBytes(entry->first_time) +
               StringHeapBytes(entry->last_time) + entry->losses.capacity() * sizeof(Loss);
    }
  }
  return bytes;
}

}  // namespace fieldindex
