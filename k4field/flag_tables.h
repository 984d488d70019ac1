// The name table of each flag set of the status record, in ascending bit
// order: the one place a bit is named. The text and JSON forms
// (messages.h) list names from these tables, and code that tests a bit
// takes it from here by name (FlagBit), so a bit is written once.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace k4field {

struct FlagName {
  uint32_t bit;
  std::string_view name;
};

inline constexpr std::array<FlagName, 12> kTeamStatusFlagNames = {{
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
inline constexpr std::array<FlagName, 7> kBrainFlagNames = {{
    {0x01, "ProgramActive"},
    {0x02, "Sleep"},
    {0x04, "ButtonActive"},
    {0x08, "FilesDirty"},
    {0x20, "Disabled"},
    {0x40, "DriverControl"},
    {0x80, "Autonomous"},
}};
inline constexpr std::array<FlagName, 6> kFieldBitNames = {{
    {0x01, "Connected"},
    {0x08, "Disabled"},
    {0x10, "Autonomous"},
    {0x20, "DriverControl"},
    {0x40, "Smartfield"},
    {0x80, "Controller"},
}};
inline constexpr std::array<FlagName, 2> kFieldStatusNames = {{
    {0x01, "Active"},
    {0x80, "Skills"},
}};
inline constexpr std::array<FlagName, 2> kControlStatusNames = {{
    {0x01, "ProgSkillsRequest"},
    {0x02, "DriverSkillsRequest"},
}};

// The bit named `name` in `table`; at compile time a name that is not there
// does not compile.
consteval uint32_t FlagBit(std::span<const FlagName> table, std::string_view name) {
  for (const FlagName& flag : table) {
    if (flag.name == name) return flag.bit;
  }
  throw "no flag of that name";
}

}  // namespace k4field
