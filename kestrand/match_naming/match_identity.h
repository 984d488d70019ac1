// How the match pages name a match: its round by name, its fields, and the
// "round-instance-number" text of its paths ("/matches/1-1-5"). Pure
// functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/k4fieldlog/field_key.h"
#include "kestrand/k4fieldlog/match_key.h"

namespace matches {

using k4fieldlog::MatchKey;

// A round the tournament software names.
struct NamedRound {
  int64_t round;
  std::string_view name;
};

// Every named round, by number.
std::span<const NamedRound> NamedRounds();

// The round's name as the tournament software names it ("Qualification",
// "Round of 16", "Quarterfinals", "Semifinals", "Finals", "Practice");
// "Round 7" for a number it gives no name.
std::string RoundName(int64_t round);

// "Field 1-2" for field set 1, field 2.
std::string FieldName(k4fieldlog::FieldKey field_key);

// The colour of team `team` (0 to 3) as the field page shows it: red for
// 0 and 1, blue for 2 and 3.
std::string_view TeamColour(size_t team);
// "Red 1", "Red 2", "Blue 1", "Blue 2": where team `team` stands.
std::string StationName(size_t team);

// "1-1-5": round, instance and number, the name of the match in its paths.
std::string MatchName(const MatchKey& key);

// "Qualification 1-5": the round's name, the instance and the number.
std::string MatchTitle(const MatchKey& key);

// Reads a name made by MatchName: three unsigned decimals joined by "-",
// each at most the largest database integer (2^63 - 1). On failure the
// error says which part of `name` is wrong.
kestrand::Result<MatchKey> ParseMatchName(std::string_view name);

}  // namespace matches
