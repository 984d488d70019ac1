#include "k4field/messages.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <type_traits>

#include "k4field/json_text.h"

namespace k4field {
namespace {

struct FlagName {
  uint32_t bit;
  std::string_view name;
};

// One table per flag set, in ascending bit order.
constexpr std::array<FlagName, 12> kTeamStatusFlagNames = {{
    {0x0001, "Connected"},
    {0x0002, "Zarnnet"},
    {0x0004, "ProgramValid"},
    {0x0008, "PartnerController"},
    {0x0010, "CompChannel"},
    {0x0020, "BatteryGood"},
    {0x0040, "CtrlFwGood"},
    {0x0080, "RadioFwGood"},
    {0x0100, "BrainFwGood"},
    {0x0200, "BrainRadioFwGood"},
    {0x4000, "AllGood"},
    {0x8000, "SkillsApp"},
}};
constexpr std::array<FlagName, 7> kBrainFlagNames = {{
    {0x01, "ProgramActive"},
    {0x02, "Sleep"},
    {0x04, "ButtonActive"},
    {0x08, "FilesDirty"},
    {0x20, "Disabled"},
    {0x40, "DriverControl"},
    {0x80, "Autonomous"},
}};
constexpr std::array<FlagName, 6> kFieldBitNames = {{
    {0x01, "Connected"},
    {0x08, "Disabled"},
    {0x10, "Autonomous"},
    {0x20, "DriverControl"},
    {0x40, "Smartfield"},
    {0x80, "Controller"},
}};
constexpr std::array<FlagName, 2> kFieldStatusNames = {{
    {0x01, "Active"},
    {0x80, "Skills"},
}};
constexpr std::array<FlagName, 2> kControlStatusNames = {{
    {0x01, "ProgSkillsRequest"},
    {0x02, "DriverSkillsRequest"},
}};

template <typename Flags>
std::vector<std::string_view> NamesOf(Flags flags, std::span<const FlagName> table) {
  const auto bits = static_cast<uint32_t>(static_cast<std::underlying_type_t<Flags>>(flags));
  std::vector<std::string_view> names;
  for (const FlagName& f : table) {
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

#define K4FIELD_FLAG_SET_FORMS(Type, table)                                                  \
  std::vector<std::string_view> Strings(Type flags) { return NamesOf(flags, table); }     \
  std::string String(Type flags) { return Join(Strings(flags)); }                          \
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
  std::snprintf(text, sizeof text, "%u.%u.%ub%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF,
                v & 0xFF);
  return text;
}

std::string MarshalJSON(ZARNosVersion version) { return JSONString(String(version)); }

std::string String(const TeamName& name) {
  std::string_view text(reinterpret_cast<const char*>(name.bytes.data()), name.bytes.size());
  const size_t first = text.find_first_not_of('\0');
  if (first == std::string_view::npos) return "";
  const size_t last = text.find_last_not_of('\0');
  return std::string(text.substr(first, last - first + 1));
}

std::string MarshalJSON(const TeamName& name) { return JSONString(String(name)); }

}  // namespace k4field
