#include "kestrand/matches/match_catalog.h"

#include <utility>

namespace matches {

MatchLookup DirectoryCatalog::Find(const k4fieldlog::MatchKey& key) const {
  // Ready never turns back, so a directory ready before Find answers
  // Find's "nothing" only for a match it does not hold.
  if (!directory_.ready()) return MatchLookup{MatchLookup::State::kNotReady, {}};
  std::optional<MatchSummary> found = directory_.Find(key);
  if (!found && directory_.MayHaveDropped(key))
    return MatchLookup{MatchLookup::State::kNotReady, {}};
  if (!found) return MatchLookup{MatchLookup::State::kUnknown, {}};
  return MatchLookup{MatchLookup::State::kFound, std::move(*found)};
}

}  // namespace matches
