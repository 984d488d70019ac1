// The kinds of problem the server tells apart, and their names in JSON and
// in query values. Pure; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace problems {

enum class ProblemKind : uint8_t {
  kNoLink,       // a state only: a named station without its link
  kLinkLost,     // the link went after the station had it in this match
  kLowBattery,   // battery under its threshold while linked
  kPoorRadio,    // radio quality under its threshold while linked
  kFieldSilent,  // a running match's field sent nothing for too long
};
inline constexpr size_t kProblemKinds = 5;

inline constexpr std::array<ProblemKind, kProblemKinds> kAllProblemKinds = {
    ProblemKind::kNoLink, ProblemKind::kLinkLost, ProblemKind::kLowBattery, ProblemKind::kPoorRadio,
    ProblemKind::kFieldSilent};

// "noLink", "linkLost", "lowBattery", "poorRadio", "fieldSilent".
std::string_view ProblemName(ProblemKind kind);
// The kind of that name (exactly as ProblemName spells it), or nothing.
std::optional<ProblemKind> ParseProblemKind(std::string_view name);

// A set of kinds, one bit each.
class ProblemSet {
 public:
  constexpr ProblemSet() = default;
  constexpr bool Has(ProblemKind kind) const { return (bits_ & Bit(kind)) != 0; }
  constexpr void Add(ProblemKind kind) { bits_ |= Bit(kind); }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr bool operator==(const ProblemSet&) const = default;

 private:
  static constexpr uint8_t Bit(ProblemKind kind) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(kind));
  }
  uint8_t bits_ = 0;
};

}  // namespace problems
