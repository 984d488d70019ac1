/*
 * Turns match keys, field keys and team positions into display text, and reads a match's path name
 * back into a key. Titles take their round from the name table, while path names keep the bare
 * number, so only the numeric form is parsed. Parsing splits the text from left to right, converts
 * each part, and leaves the range check on the three values to the match query code.
 */
#include "kestrand/match_naming/match_identity.h"

#include <array>
#include <optional>

#include "kestrand/k4fieldlog/field_key.h"
#include "kestrand/k4fieldlog/matchquery.h"
#include "kestrand/k4fieldlog/team_colours.h"
#include "kestrand/web/form_values.h"

namespace matches {
namespace {

// The rounds of the match query form, by the same numbers.
constexpr std::array<NamedRound, 6> kRoundNames = {{
    {1, "Qualification"},
    {2, "Round of 16"},
    {3, "Quarterfinals"},
    {4, "Semifinals"},
    {5, "Finals"},
    {8, "Practice"},
}};

constexpr size_t kRedTeams = 2;  // teams 0 and 1 play red, 2 and 3 blue
constexpr char kNameSeparator = '-';

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::span<const NamedRound> NamedRounds() { return kRoundNames; }

std::string RoundName(int64_t round) {
  // The numbers have a gap between 5 and 8, so the table is searched by number rather than indexed
  // by it.
  for (const NamedRound& named : kRoundNames) {
    if (named.round == round) return std::string(named.name);
  }
  return "Round " + std::to_string(round);
}

std::string FieldName(k4fieldlog::FieldKey field_key) {
  return "Field " + std::to_string(k4fieldlog::FieldSetIDOf(field_key)) + "-" +
         std::to_string(k4fieldlog::FieldIDOf(field_key));
}

std::string_view TeamColour(size_t team) {
  return team < kRedTeams ? k4fieldlog::kRedTeamColour : k4fieldlog::kBlueTeamColour;
}

std::string StationName(size_t team) {
  // Numbering restarts at 1 for blue: team 2 gives 2 - 2 + 1, "Blue 1".
  return team < kRedTeams ? "Red " + std::to_string(team + 1)
                          : "Blue " + std::to_string(team - kRedTeams + 1);
}

std::string MatchName(const MatchKey& key) {
  return std::to_string(key.round) + kNameSeparator + std::to_string(key.instance) +
         kNameSeparator + std::to_string(key.num);
}

std::string MatchTitle(const MatchKey& key) {
  return RoundName(key.round) + " " + std::to_string(key.instance) + "-" + std::to_string(key.num);
}

kestrand::Result<MatchKey> ParseMatchName(std::string_view name) {
  constexpr std::array<std::string_view, 3> kParts = {"round", "instance", "number"};
  std::array<uint64_t, 3> values{};
  std::string_view rest = name;
  for (size_t i = 0; i < kParts.size(); ++i) {
    // The last part takes all the text that is left, so a surplus separator ends up inside the
    // number: "1-1-5-7" fails on "5-7" instead of being cut short.
    const size_t end = i + 1 < kParts.size() ? rest.find(kNameSeparator) : rest.size();
    if (end == std::string_view::npos) {
      return kestrand::Result<MatchKey>::Error("match " + Quoted(name) +
                                               ": not round-instance-number");
    }
    const std::string_view part = rest.substr(0, end);
    const std::optional<uint64_t> value = web::ParseUnsignedDecimal(part);
    if (!value) {
      return kestrand::Result<MatchKey>::Error("match " + Quoted(name) + ": " +
                                               std::string(kParts[i]) + " " + Quoted(part) +
                                               " is not an unsigned decimal");
    }
    values[i] = *value;
    // Steps over the separator too, when there is one. For "1-1-" this leaves an empty rest, which
    // the last round reports as number "".
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
  // The parts were read as unsigned 64-bit values, so one of 2^63 or more can get this far and is
  // refused here.
  kestrand::Result<MatchKey> match = k4fieldlog::BindableMatchKey(values[0], values[1], values[2]);
  if (!match.ok()) {
    return kestrand::Result<MatchKey>::Error("match " + Quoted(name) + ": " + match.error());
  }
  return match;
}

}  // namespace matches
