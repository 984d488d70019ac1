// Text forms of the record's flag sets and values. Each flag set has one name
// table; its list, "|"-joined text and JSON array all come from that table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "k4field/k4field.h"

namespace k4field {

// Names of the set bits in ascending bit order; unnamed bits never show.
std::vector<std::string_view> Strings(TeamStatusFlags flags);
std::vector<std::string_view> Strings(BrainFlags flags);
std::vector<std::string_view> Strings(FieldBits flags);
std::vector<std::string_view> Strings(FieldStatus flags);
std::vector<std::string_view> Strings(ControlStatus flags);

// Strings joined with "|"; empty text when no named bit is set.
std::string String(TeamStatusFlags flags);
std::string String(BrainFlags flags);
std::string String(FieldBits flags);
std::string String(FieldStatus flags);
std::string String(ControlStatus flags);

// JSON array of the names; "[]" when none is set.
std::string MarshalJSON(TeamStatusFlags flags);
std::string MarshalJSON(BrainFlags flags);
std::string MarshalJSON(FieldBits flags);
std::string MarshalJSON(FieldStatus flags);
std::string MarshalJSON(ControlStatus flags);

// "Unknown", "ZARNnet3", "Bluetooth", else "RadioType(n)".
std::string String(RadioType type);
std::string MarshalJSON(RadioType type);

// "Unknown" for 0, else "major.minor.buildbbeta" from the top byte down.
std::string String(ZARNosVersion version);
std::string MarshalJSON(ZARNosVersion version);

// The 10 bytes with NUL bytes stripped from both ends, byte for byte.
std::string String(const TeamName& name);
std::string MarshalJSON(const TeamName& name);

}  // namespace k4field
