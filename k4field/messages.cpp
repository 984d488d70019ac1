/*
 * Produces the text and JSON forms of the flag sets, the version and the team name. For flags,
 * NamesOf picks the names of the set bits from a table, and Join or JSONArray then lays out that
 * same list, so the two forms cannot disagree. JSON text goes through json_text.h, which does the
 * quoting and escaping.
 */
#include "k4field/messages.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <type_traits>

#include "k4field/flag_tables.h"
#include "k4field/json_text.h"

namespace k4field {
namespace {

template <typename Flags>
std::vector<std::string_view> NamesOf(Flags flags, std::span<const FlagName> table) {
  // An enum class does not convert by itself, so the value goes through its own integer type first
  // and is then widened to 32 bits, letting one template serve 8-bit and 16-bit sets.
  const auto bits = static_cast<uint32_t>(static_cast<std::underlying_type_t<Flags>>(flags));
  std::vector<std::string_view> names;
  for (const FlagName& f : table) {
    // Names come out in table order, so the order of the table's entries is the order callers see.
    if (bits & f.bit) names.push_back(f.name);
  }
  return names;
}

std::string Join(const std::vector<std::string_view>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += '|';
    out += names[i];
  }
  return out;
}

std::string JSONArray(const std::vector<std::string_view>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ',';
    AppendJSONString(out, names[i]);
  }
  return out += ']';
}

}  // namespace

// Strings must stay the first of the three, since the other two call it for the same type.
#define K4FIELD_FLAG_SET_FORMS(Type, table)                                           \
  std::vector<std::string_view> Strings(Type flags) { return NamesOf(flags, table); } \
  std::string String(Type flags) { return Join(Strings(flags)); }                     \
  std::string MarshalJSON(Type flags) { return JSONArray(Strings(flags)); }

K4FIELD_FLAG_SET_FORMS(TeamStatusFlags, kTeamStatusFlagNames)
K4FIELD_FLAG_SET_FORMS(BrainFlags, kBrainFlagNames)
K4FIELD_FLAG_SET_FORMS(FieldBits, kFieldBitNames)
K4FIELD_FLAG_SET_FORMS(FieldStatus, kFieldStatusNames)
K4FIELD_FLAG_SET_FORMS(ControlStatus, kControlStatusNames)
#undef K4FIELD_FLAG_SET_FORMS

std::string String(ZARNosVersion version) {
  const auto v = static_cast<uint32_t>(version);
  if (v == 0) return "Unknown";
  char text[32];
  // The longest result, "255.255.255b255", takes 15 characters and a NUL, well within the buffer.
  std::snprintf(text, sizeof text, "%u.%u.%ub%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF,
                v & 0xFF);
  return text;
}

std::string MarshalJSON(ZARNosVersion version) { return JSONString(String(version)); }

std::string String(const TeamName& name) {
  std::string_view text(reinterpret_cast<const char*>(name.bytes.data()), name.bytes.size());
  // NULs inside the name survive: only the span from the first to the last non-NUL byte is kept.
  // An all-NUL name has no such span and returns early, before `first` is used in the arithmetic.
  const size_t first = text.find_first_not_of('\0');
  if (first == std::string_view::npos) return "";
  const size_t last = text.find_last_not_of('\0');
  return std::string(text.substr(first, last - first + 1));
}

std::string MarshalJSON(const TeamName& name) { return JSONString(String(name)); }

}  // namespace k4field
