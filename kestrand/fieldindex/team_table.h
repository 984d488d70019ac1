// The teams of the field log: which team played which match, on which field
// and at which station, with what the timeline would list of it (its link
// losses, its lowest battery and radio quality), kept from the status
// reports as they are stored, so that a team's history reads no rows.
//
// An entry is one (match identity, field, station, team name). A station
// that shows two names in one match gives two entries; each loss belongs to
// the name the station carried when the link went, and a station without a
// name (before the match starts) adds to no entry. The link of a station is
// followed per match and field, by the timeline's rules: a loss starts when
// the Connected bit clears after having been set and lasts until it is set
// again, or until the match's last report; the lowest values count only
// reports with the link up. Times are measured from the match's first report.
//
// Its memory is bounded (TeamTableLimits): past its limits it drops the
// matches with the fewest reports, as the match directory drops identities,
// and remembers them (DroppedMatches) so that their later reports are not
// taken in. A match keeps at most max_entries_per_match entries (a flood of
// new names in one match adds no more), an entry at most
// max_losses_per_entry losses (the count goes on).
//
// Threads: none of its own; TeamIndex locks it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrand/fieldindex/dropped_matches.h"
#include "kestrand/fieldindex/team_report.h"
#include "kestrand/problems/link_loss_rule.h"

namespace fieldindex {

inline constexpr size_t kMaxTeamMatches = 100000;
inline constexpr size_t kMaxTeamEntries = 200000;
inline constexpr size_t kMaxTeamLosses = 1000000;
inline constexpr size_t kMaxEntriesPerMatch = 64;
inline constexpr size_t kMaxLossesPerEntry = 1000;

struct TeamTableLimits {
  size_t max_matches = kMaxTeamMatches;
  size_t max_entries = kMaxTeamEntries;
  size_t max_losses = kMaxTeamLosses;
  size_t max_entries_per_match = kMaxEntriesPerMatch;
  size_t max_losses_per_entry = kMaxLossesPerEntry;
};

struct TeamLoss {
  int64_t at_millis = 0;      // from the match's first report
  int64_t lasted_millis = 0;  // until the link came back, or the match's last report
  bool operator==(const TeamLoss&) const = default;
};

// One entry as the answers give it.
struct TeamMatch {
  MatchKey match;
  FieldKey field = 0;
  size_t station = 0;      // 0 to 3: Red 1, Red 2, Blue 1, Blue 2
  std::string first_time;  // stored time text of the entry's first report
  std::string last_time;   // and of its last
  std::vector<TeamLoss> link_losses;
  int64_t link_loss_count = 0;            // more than link_losses when it hit its cap
  std::optional<uint8_t> lowest_battery;  // nothing: never connected under this name
  std::optional<uint8_t> lowest_quality;
  int64_t reports = 0;
  int64_t match_millis = 0;  // the match's first report to its last, on every field
};

// One line of the team list.
struct TeamCount {
  std::string team;
  int64_t matches = 0;      // entries
  int64_t link_losses = 0;  // over all of them
  bool operator==(const TeamCount&) const = default;
};

struct TeamListPage {
  std::vector<TeamCount> teams;
  std::optional<std::string> next;  // the last name given, when more follow
};

class TeamTable {
 public:
  explicit TeamTable(TeamTableLimits limits = {}) : limits_(limits) {}
  TeamTable(TeamTable&&) = default;
  TeamTable& operator=(TeamTable&&) = default;

  // A stored report; reports come in rowid order.
  void Apply(const TeamReport& report);
  // Drops matches with the fewest reports while past the limits; the
  // matches dropped.
  size_t DropPastLimits();
  // Drops `match` and keeps its later reports out.
  void DropMatch(const MatchKey& match);
  // Drops every match `which` names.
  void DropMatches(const std::function<bool(const MatchKey&)>& which);
  bool MayHaveDropped(const MatchKey& match) const { return dropped_.MayHold(match); }

  // Up to `limit` teams after `after` (bytewise on the name), by name;
  // only those whose name holds `contains` (ASCII letters in either case).
  TeamListPage List(size_t limit, const std::optional<std::string>& after,
                    std::string_view contains = {}) const;
  // The newest `max` entries of `team` in time order; nothing for an
  // unknown team.
  std::optional<std::vector<TeamMatch>> Matches(std::string_view team, size_t max) const;
  // The names each station of `match` carried, in the order they came.
  std::array<std::vector<std::string>, k4field::kTeamCount> NamesOf(const MatchKey& match) const;

  size_t team_count() const { return teams_.size(); }
  size_t entry_count() const { return entries_; }
  size_t match_count() const { return tracks_.size(); }
  size_t loss_count() const { return losses_; }
  // Bytes it takes, about.
  size_t MemoryBytes() const;

 private:
  struct Team;
  using Teams = std::map<std::string, Team, std::less<>>;
  // A loss still open has no end yet.
  static constexpr int64_t kOpen = INT64_MIN;
  struct Loss {
    int64_t at_wall = 0;
    int64_t until_wall = kOpen;
  };
  struct Track;
  struct Entry {
    const Track* track = nullptr;
    Teams::value_type* team = nullptr;  // its name is the key
    FieldKey field = 0;
    uint8_t station = 0;
    int64_t first_rowid = 0;
    std::string first_time;
    std::string last_time;
    int64_t reports = 0;
    std::vector<Loss> losses;
    int64_t loss_count = 0;
    std::optional<uint8_t> lowest_battery;
    std::optional<uint8_t> lowest_quality;
  };
  struct Team {
    std::vector<Entry*> entries;  // in the order they came, which is time order
    int64_t loss_count = 0;
  };
  // A station's link over the reports of one match on one field.
  struct Station {
    problems::LinkLossRule link;
    Entry* loss_owner = nullptr;  // whose open loss this is; null: no name, or past the cap
  };
  struct FieldTrack {
    FieldKey field = 0;
    std::array<Station, k4field::kTeamCount> stations;
  };
  struct Track {
    MatchKey match;
    int64_t first_wall = 0;
    int64_t last_wall = 0;
    int64_t reports = 0;
    int64_t last_rowid = 0;
    std::vector<FieldTrack> fields;
    std::vector<std::unique_ptr<Entry>> entries;
  };

  // The entry of `name` at `station` of `report`'s field; null past the
  // match's cap.
  Entry* EntryFor(Track& track, const TeamReport& report, size_t station, const std::string& name);
  void Erase(const MatchKey& match);
  TeamMatch Answer(const Entry& entry) const;

  TeamTableLimits limits_;
  Teams teams_;
  std::unordered_map<MatchKey, Track, MatchKeyHash> tracks_;
  DroppedMatches dropped_;
  size_t entries_ = 0;
  size_t losses_ = 0;  // held, not counted
};

}  // namespace fieldindex
