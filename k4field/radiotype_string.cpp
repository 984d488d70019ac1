// Names of the radio link kinds; any other value is shown by its number.
#include <array>
#include <string_view>

#include "k4field/json_text.h"
#include "k4field/messages.h"

namespace k4field {
namespace {
constexpr std::array<std::string_view, 3> kRadioTypeNames = {"Unknown", "ZARNnet3", "Bluetooth"};
}  // namespace

std::string String(RadioType type) {
  const auto value = static_cast<unsigned>(type);
  if (value < kRadioTypeNames.size()) return std::string(kRadioTypeNames[value]);
  return "RadioType(" + std::to_string(value) + ")";
}

std::string MarshalJSON(RadioType type) { return JSONString(String(type)); }

}  // namespace k4field
