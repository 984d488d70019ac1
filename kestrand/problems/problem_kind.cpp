/*
 * Translates between problem kinds and their names, with one table for both directions.
 */
#include "kestrand/problems/problem_kind.h"

namespace problems {
namespace {

// Indexed by the enum's value, so the order must stay that of ProblemKind.
constexpr std::array<std::string_view, kProblemKinds> kNames = {"noLink", "linkLost", "lowBattery",
                                                                "poorRadio", "fieldSilent"};

}  // namespace

std::string_view ProblemName(ProblemKind kind) { return kNames[static_cast<size_t>(kind)]; }

std::optional<ProblemKind> ParseProblemKind(std::string_view name) {
  for (ProblemKind kind : kAllProblemKinds) {
    if (ProblemName(kind) == name) return kind;
  }
  return std::nullopt;
}

}  // namespace problems
