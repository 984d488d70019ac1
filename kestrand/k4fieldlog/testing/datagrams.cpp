/*
 * Builds the bytes and records that tests feed to the server. A record from SampleStatus or
 * EveryMemberSet goes through EncodeReport to become a payload, and MakeDatagram puts the log
 * header in front of it. Numbers wider than a byte are written low byte first, whatever the byte
 * order of the machine. The functions share no state, so the same input gives the same bytes.
 */
#include "kestrand/k4fieldlog/testing/datagrams.h"

#include <algorithm>
#include <cstring>

namespace k4fieldlog::testkit {
namespace {

// Low byte first: 0x4403 is stored as 03 44.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Low byte first: 0x01020304 is stored as 04 03 02 01.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Offsets are written out by hand instead of copying the struct, so padding and member order in
// memory have no effect on the result. A layout change must be made here and in the header's
// offset constants together.
std::vector<uint8_t> EncodeReport(const k4field::SystemStatus& s) {
  std::vector<uint8_t> b(k4field::kSystemStatusSize, 0);
  b[0] = s.MessageContentInfo.Type;
  b[1] = s.MessageContentInfo.PacketID;
  for (size_t t = 0; t < k4field::kTeamCount; ++t) {
    const k4field::TeamStatus& team = s.TeamStatus[t];
    // A team takes 28 bytes, its ten-byte name being last at offset 18. Team 1 therefore starts at
    // 2 + 28 = 30 and its name at 48.
    uint8_t* p = b.data() + kReportTeamsOffset + t * k4field::kTeamStatusSize;
    Put16(p, static_cast<uint16_t>(team.Status));
    p[2] = team.BatteryLevel;
    p[3] = static_cast<uint8_t>(team.BrainFlags);
    Put32(p + 4, static_cast<uint32_t>(team.ZARNosVersion));
    p[8] = static_cast<uint8_t>(team.FieldBits);
    p[9] = team.Port;
    p[10] = team.RadioChannel;
    p[11] = team.RadioSlot;
    p[12] = static_cast<uint8_t>(team.RadioType);
    p[13] = team.ControllerFirmwareBeta;
    p[14] = team.RadioBeta;
    p[15] = team.ControllerRadioBeta;
    p[16] = team.RadioQuality;
    // The signed value keeps its bit pattern: -60 is stored as 0xC4.
    p[17] = static_cast<uint8_t>(team.RadioRSSI);
    std::copy(team.TeamName.bytes.begin(), team.TeamName.bytes.end(), p + kTeamNameOffsetInTeam);
  }
  // The first byte after the four teams: 2 + 4 * 28 = 114. The four single bytes here end at 117,
  // and the timer fills 118 to 121.
  b[114] = static_cast<uint8_t>(s.FieldStatus);
  b[115] = s.FieldRadioChannel;
  b[116] = static_cast<uint8_t>(s.ControlStatus);
  b[117] = s._;
  Put32(b.data() + kReportMatchTimerOffset, s.FieldMatchTimer);
  return b;
}

// The parts are written as given, without checks. `header_len` only fills its byte: the payload
// starts at kLogHeaderSize even when the two disagree, so a test can announce a wrong length.
std::vector<uint8_t> MakeDatagram(const DatagramParts& parts, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> d(kLogHeaderSize + payload.size());
  std::copy(kLogMagic.begin(), kLogMagic.end(), d.begin());
  d[kHeaderLenOffset] = parts.header_len;
  d[kDirectionOffset] = parts.direction;
  d[kFieldSetIDOffset] = parts.field_set_id;
  d[kFieldIDOffset] = parts.field_id;
  d[kMatchRoundOffset] = parts.match_round;
  d[kMatchInstanceOffset] = parts.match_instance;
  Put16(d.data() + kMatchNumOffset, parts.match_num);
  std::copy(payload.begin(), payload.end(), d.begin() + kLogHeaderSize);
  return d;
}

k4field::SystemStatus SampleStatus(uint8_t seed) {
  k4field::SystemStatus s;
  s.MessageContentInfo = {static_cast<uint8_t>(seed + 1), static_cast<uint8_t>(seed + 2)};
  for (size_t t = 0; t < k4field::kTeamCount; ++t) {
    // The base value for one team. Seeds 0 to 15 give 1 to 244 without wrapping, and no two pairs
    // of seed and team share a value: seed 2, team 3 gives 36. The offsets added below keep
    // neighbouring members apart, so swapped members show up.
    const auto v = static_cast<uint8_t>(seed * 16 + t + 1);
    k4field::TeamStatus& team = s.TeamStatus[t];
    // Multiplying by 257 repeats the byte in both halves: 0x11 becomes 0x1111.
    team.Status = k4field::TeamStatusFlags(static_cast<uint16_t>(v * 257));
    team.BatteryLevel = v;
    team.BrainFlags = k4field::BrainFlags(v);
    // The same byte in all four places: 0x11 becomes 0x11111111.
    team.ZARNosVersion = k4field::ZARNosVersion(0x01010101u * v);
    team.FieldBits = k4field::FieldBits(v);
    team.Port = v;
    team.RadioChannel = static_cast<uint8_t>(v + 1);
    team.RadioSlot = static_cast<uint8_t>(v + 2);
    team.RadioType = k4field::RadioType(v);
    team.ControllerFirmwareBeta = static_cast<uint8_t>(v + 3);
    team.RadioBeta = static_cast<uint8_t>(v + 4);
    team.ControllerRadioBeta = static_cast<uint8_t>(v + 5);
    team.RadioQuality = static_cast<uint8_t>(v + 6);
    team.RadioRSSI = static_cast<int8_t>(v + 7);
    // Seed 1, team 0 gives "B0x", then NULs. The letter repeats every 26 seeds.
    team.TeamName.bytes = {static_cast<uint8_t>('A' + seed % 26),
                           static_cast<uint8_t>('0' + t),
                           'x',
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0};
  }
  s.FieldStatus = k4field::FieldStatus(seed);
  s.FieldRadioChannel = static_cast<uint8_t>(seed + 3);
  s.ControlStatus = k4field::ControlStatus(static_cast<uint8_t>(seed + 4));
  // Seed 2 gives 2017, which needs more than one byte, so the timer's byte order is exercised too.
  s.FieldMatchTimer = 1000u * seed + 17;
  return s;
}

// Copies no terminator, so a text of ten or more bytes fills the array with no NUL at the end.
// `text` itself must be NUL-terminated.
k4field::TeamName Name(const char* text) {
  k4field::TeamName name;
  std::memcpy(name.bytes.data(), text, std::min(std::strlen(text), name.bytes.size()));
  return name;
}

k4field::SystemStatus EveryMemberSet() {
  k4field::SystemStatus record;
  record.MessageContentInfo = {3, 7};
  k4field::TeamStatus& red1 = record.TeamStatus[0];
  red1.Status = k4field::TeamStatusFlags{0x4403};  // 0x0400 has no name
  red1.BatteryLevel = 87;
  red1.BrainFlags = k4field::BrainFlags{0xA1};
  red1.ZARNosVersion = k4field::ZARNosVersion{0x01020304};
  red1.FieldBits = k4field::FieldBits{0x21};
  red1.Port = 11;
  red1.RadioChannel = 12;
  red1.RadioSlot = 13;
  red1.RadioType = k4field::RadioType::ZARNnet3;
  red1.ControllerFirmwareBeta = 14;
  red1.RadioBeta = 15;
  red1.ControllerRadioBeta = 16;
  red1.RadioQuality = 200;
  red1.RadioRSSI = -60;
  red1.TeamName = Name("1234A");
  k4field::TeamStatus& red2 = record.TeamStatus[1];
  red2.Status = k4field::TeamStatusFlags{0xFFFF};
  red2.BatteryLevel = 255;
  red2.BrainFlags = k4field::BrainFlags{0xFF};
  red2.ZARNosVersion = k4field::ZARNosVersion{0xFFFFFFFF};
  red2.FieldBits = k4field::FieldBits{0xFF};
  red2.RadioType = k4field::RadioType{7};
  red2.RadioQuality = 255;
  red2.RadioRSSI = 127;
  // Holds characters that HTML must escape, and the byte 0xFF, which is not valid in UTF-8.
  red2.TeamName = Name("<b>\"&\xFF");
  k4field::TeamStatus& blue1 = record.TeamStatus[2];
  blue1.RadioType = k4field::RadioType::Bluetooth;
  blue1.RadioRSSI = -128;
  // Listed byte by byte because Name stops at the first NUL and would copy nothing here.
  blue1.TeamName.bytes = {0, 0, '9', '9', 0, 'Z', 0, 0, 0, 0};
  record.FieldStatus = k4field::FieldStatus{0x81};
  record.FieldRadioChannel = 9;
  record.ControlStatus = k4field::ControlStatus{0x03};
  record._ = 5;
  // The largest 32-bit value; it turns negative if it passes through a signed 32-bit type.
  record.FieldMatchTimer = 4294967295u;
  return record;
}

}  // namespace k4fieldlog::testkit
