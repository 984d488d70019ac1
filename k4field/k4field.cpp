/*
 * Turns the fixed-size binary report into a SystemStatus, and a record into labelled text. Decode
 * checks the length once and then reads at fixed offsets, handing each team's slice to DecodeTeam,
 * so the helpers do no bounds checks of their own. The text side grows one string through
 * AppendField and takes the wording of flags, versions and names from the String overloads in
 * messages.h. The only state shared between calls is the atomic call counter.
 */
#include "k4field/k4field.h"

#include <atomic>
#include <string_view>

#include "k4field/messages.h"

namespace k4field {
namespace {

uint16_t ReadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by 24
// would reach the sign bit. Bytes 04 03 02 01 give 0x01020304.
uint32_t ReadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Offsets inside one team's 28 bytes.
void DecodeTeam(const uint8_t* p, TeamStatus& team) {
  team.Status = TeamStatusFlags{ReadLE16(p + 0)};
  team.BatteryLevel = p[2];
  team.BrainFlags = BrainFlags{p[3]};
  team.ZARNosVersion = ZARNosVersion{ReadLE32(p + 4)};
  team.FieldBits = FieldBits{p[8]};
  team.Port = p[9];
  team.RadioChannel = p[10];
  team.RadioSlot = p[11];
  team.RadioType = RadioType{p[12]};
  team.ControllerFirmwareBeta = p[13];
  team.RadioBeta = p[14];
  team.ControllerRadioBeta = p[15];
  team.RadioQuality = p[16];
  // The byte is two's complement: 0xC4 is 196 unsigned and becomes 196 - 256 = -60.
  team.RadioRSSI = static_cast<int8_t>(p[17]);
  for (size_t i = 0; i < team.TeamName.bytes.size(); ++i) team.TeamName.bytes[i] = p[18 + i];
}

void AppendField(std::string& out, std::string_view label, std::string_view value) {
  out += label;
  out += ':';
  out += value;
}

std::atomic<uint64_t> decode_calls{0};

}  // namespace

uint64_t DecodeCalls() { return decode_calls.load(std::memory_order_relaxed); }

bool Decode(std::span<const uint8_t> data, SystemStatus& record) {
  // Counted before the length check, so a refused short report counts too. Relaxed order is enough
  // because no other data is published through the counter.
  decode_calls.fetch_add(1, std::memory_order_relaxed);
  if (data.size() < kSystemStatusSize) return false;
  const uint8_t* p = data.data();
  record.MessageContentInfo.Type = p[0];
  record.MessageContentInfo.PacketID = p[1];
  // Team 3 starts at 2 + 3 * 28 = 86 and ends at byte 113, which is why the field-wide bytes begin
  // at 114.
  for (size_t t = 0; t < kTeamCount; ++t)
    DecodeTeam(p + 2 + t * kTeamStatusSize, record.TeamStatus[t]);
  record.FieldStatus = FieldStatus{p[114]};
  record.FieldRadioChannel = p[115];
  record.ControlStatus = ControlStatus{p[116]};
  // p[117] is reserved: the record's `_` keeps its value.
  record.FieldMatchTimer = ReadLE32(p + 118);
  return true;
}

std::string LabelledString(const TeamStatus& t) {
  using std::to_string;
  std::string out = "{";
  AppendField(out, "Status", String(t.Status));
  // `out += ' '` yields `out` itself, so the separator is already in place when AppendField adds
  // the label. The first field has no such step, which leaves no space after the brace.
  AppendField(out += ' ', "BatteryLevel", to_string(t.BatteryLevel));
  AppendField(out += ' ', "BrainFlags", String(t.BrainFlags));
  AppendField(out += ' ', "ZARNosVersion", String(t.ZARNosVersion));
  AppendField(out += ' ', "FieldBits", String(t.FieldBits));
  AppendField(out += ' ', "Port", to_string(t.Port));
  AppendField(out += ' ', "RadioChannel", to_string(t.RadioChannel));
  AppendField(out += ' ', "RadioSlot", to_string(t.RadioSlot));
  AppendField(out += ' ', "RadioType", String(t.RadioType));
  AppendField(out += ' ', "ControllerFirmwareBeta", to_string(t.ControllerFirmwareBeta));
  AppendField(out += ' ', "RadioBeta", to_string(t.RadioBeta));
  AppendField(out += ' ', "ControllerRadioBeta", to_string(t.ControllerRadioBeta));
  AppendField(out += ' ', "RadioQuality", to_string(t.RadioQuality));
  AppendField(out += ' ', "RadioRSSI", to_string(t.RadioRSSI));
  AppendField(out += ' ', "TeamName", String(t.TeamName));
  return out += '}';
}

std::string LabelledString(const SystemStatus& r) {
  using std::to_string;
  // Appended piece by piece: a chain of "literal" + std::string makes
  // GCC 12 at -O3 report a false -Wrestrict in the inlined insert.
  std::string out = "{MessageContentInfo:{Type:";
  out += to_string(r.MessageContentInfo.Type);
  out += " PacketID:";
  out += to_string(r.MessageContentInfo.PacketID);
  out += "} TeamStatus:[";
  for (size_t t = 0; t < kTeamCount; ++t) {
    if (t > 0) out += ' ';
    out += LabelledString(r.TeamStatus[t]);
  }
  out += ']';
  AppendField(out += ' ', "FieldStatus", String(r.FieldStatus));
  AppendField(out += ' ', "FieldRadioChannel", to_string(r.FieldRadioChannel));
  AppendField(out += ' ', "ControlStatus", String(r.ControlStatus));
  AppendField(out += ' ', "_", std::string(1, '[').append(to_string(r._)).append(1, ']'));
  AppendField(out += ' ', "FieldMatchTimer", to_string(r.FieldMatchTimer));
  return out += '}';
}

}  // namespace k4field
