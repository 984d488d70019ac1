// The field status record that a field controller reports over and over
// during a match: its types, its fixed 122-byte little-endian encoding and the
// labelled text of a whole record. A record is a plain copyable value, all
// zeros until something is decoded into it; no state, no threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace k4field {

// Flag sets; their names and text forms are in messages.h.
enum class TeamStatusFlags : uint16_t {};
enum class BrainFlags : uint8_t {};
enum class FieldBits : uint8_t {};
enum class FieldStatus : uint8_t {};
enum class ControlStatus : uint8_t {};

// Kind of radio link; values other than these three are valid and unnamed.
enum class RadioType : uint8_t { Unknown = 0, ZARNnet3 = 1, Bluetooth = 2 };

// Robot brain system software version: four bytes, major in the top byte.
enum class ZARNosVersion : uint32_t {};

// Team number as text, padded with NUL bytes.
struct TeamName {
  std::array<uint8_t, 10> bytes{};
  bool operator==(const TeamName&) const = default;
};

struct MessageContentInfo {
  uint8_t Type = 0;      // not interpreted by this system
  uint8_t PacketID = 0;  // not interpreted by this system
  bool operator==(const MessageContentInfo&) const = default;
};

// One team (robot station) of the field; 28 bytes encoded.
struct TeamStatus {
  k4field::TeamStatusFlags Status{};
  uint8_t BatteryLevel = 0;  // percent
  k4field::BrainFlags BrainFlags{};
  k4field::ZARNosVersion ZARNosVersion{};
  k4field::FieldBits FieldBits{};
  uint8_t Port = 0;
  uint8_t RadioChannel = 0;
  uint8_t RadioSlot = 0;
  k4field::RadioType RadioType{};
  uint8_t ControllerFirmwareBeta = 0;
  uint8_t RadioBeta = 0;
  uint8_t ControllerRadioBeta = 0;
  uint8_t RadioQuality = 0;  // 0 to 255
  int8_t RadioRSSI = 0;      // -128 to 127
  k4field::TeamName TeamName{};
  bool operator==(const TeamStatus&) const = default;
};

inline constexpr size_t kTeamCount = 4;
inline constexpr size_t kTeamStatusSize = 28;
inline constexpr size_t kSystemStatusSize = 122;

// The whole report; 122 bytes encoded.
struct SystemStatus {
  k4field::MessageContentInfo MessageContentInfo{};
  std::array<k4field::TeamStatus, kTeamCount> TeamStatus{};  // 0 and 1 red, 2 and 3 blue
  k4field::FieldStatus FieldStatus{};
  uint8_t FieldRadioChannel = 0;
  k4field::ControlStatus ControlStatus{};
  uint8_t _ = 0;  // reserved byte: never written by Decode
  uint32_t FieldMatchTimer = 0;  // milliseconds
  bool operator==(const SystemStatus&) const = default;
};

// Fills `record` from the first 122 bytes of `data`, field by field.
// Returns false and leaves `record` untouched when `data` is shorter.
// Bytes after the first 122 are ignored; the reserved byte keeps its value.
bool Decode(std::span<const uint8_t> data, SystemStatus& record);

// How many times Decode has run in this process, from any thread: a report
// is decoded once on its way in, and tests hold the server to that.
uint64_t DecodeCalls();

// "{MessageContentInfo:{Type:0 PacketID:0} TeamStatus:[{...} ...] ... FieldMatchTimer:0}"
std::string LabelledString(const SystemStatus& record);
std::string LabelledString(const TeamStatus& team);

}  // namespace k4field
