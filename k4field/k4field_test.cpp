/*
 * Tests of the binary decoding and of the labelled text, nearly all fed by one sample report.
 * FullReport gives neighbouring fields different values where it can, so a field read from the
 * wrong offset shows up as a wrong number. The Decode tests cover the offsets, the length limit,
 * and what a record keeps when decoding fails or skips the reserved byte. The LabelledString tests
 * compare whole strings, so field order, spacing and the names from messages.h are all pinned:
 * renaming a flag or adding a field means changing them too.
 */
#include "k4field/k4field.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace k4field {
namespace {

// A 122-byte report with every field set, written byte by byte at its offset.
std::vector<uint8_t> FullReport() {
  // Starting from zeros matters: the name bytes that are not set below serve as the NUL padding.
  std::vector<uint8_t> b(kSystemStatusSize, 0);
  b[0] = 7;   // Type
  b[1] = 42;  // PacketID
  for (size_t t = 0; t < kTeamCount; ++t) {
    uint8_t* p = b.data() + 2 + t * kTeamStatusSize;
    p[0] = 0xFF, p[1] = 0xFF;                      // Status, every bit
    p[2] = static_cast<uint8_t>(100 - t);          // BatteryLevel
    p[3] = 0xFF;                                   // BrainFlags
    // Lowest byte first: 04 03 02 01 reads as 0x01020304, whose top byte is the major version 1.
    p[4] = 4, p[5] = 3, p[6] = 2, p[7] = 1;        // ZARNosVersion 1.2.3b4
    p[8] = 0xFF;                                   // FieldBits
    p[9] = 9, p[10] = 10, p[11] = 11;              // Port, RadioChannel, RadioSlot
    p[12] = static_cast<uint8_t>(t);               // RadioType 0..3
    // Team 3 gets the value 3, which has no name, so the text test also covers the numbered form
    // "RadioType(3)".
    p[13] = 13, p[14] = 14, p[15] = 15;            // the three beta numbers
    p[16] = 255;                                   // RadioQuality
    p[17] = 0xC4;                                  // RadioRSSI -60
    std::memcpy(p + 18, "1234A", 5);               // TeamName, NUL padded
    // The digit follows the five copied characters, so the teams are named 1234A0 to 1234A3 and
    // four NUL bytes remain of the ten.
    p[18 + 5] = static_cast<uint8_t>('0' + t);
  }
  b[114] = 0x81;                                   // FieldStatus
  b[115] = 17;                                     // FieldRadioChannel
  b[116] = 0x03;                                   // ControlStatus
  b[117] = 0x5A;                                   // reserved: never decoded
  // Four different bytes, so that reading them in the wrong order changes the result.
  b[118] = 0x04, b[119] = 0x03, b[120] = 0x02, b[121] = 0x01;  // FieldMatchTimer
  return b;
}

TEST(Decode, ReadsEveryFieldAtItsOffset) {
  SystemStatus r;
  ASSERT_TRUE(Decode(FullReport(), r));
  EXPECT_EQ(r.MessageContentInfo.Type, 7);
  EXPECT_EQ(r.MessageContentInfo.PacketID, 42);
  for (size_t t = 0; t < kTeamCount; ++t) {
    SCOPED_TRACE(t);
    const TeamStatus& team = r.TeamStatus[t];
    EXPECT_EQ(team.Status, TeamStatusFlags{0xFFFF});
    EXPECT_EQ(team.BatteryLevel, 100 - t);
    EXPECT_EQ(team.BrainFlags, BrainFlags{0xFF});
    EXPECT_EQ(team.ZARNosVersion, ZARNosVersion{0x01020304});
    EXPECT_EQ(team.FieldBits, FieldBits{0xFF});
    EXPECT_EQ(team.Port, 9);
    EXPECT_EQ(team.RadioChannel, 10);
    EXPECT_EQ(team.RadioSlot, 11);
    EXPECT_EQ(team.RadioType, RadioType(t));
    EXPECT_EQ(team.ControllerFirmwareBeta, 13);
    EXPECT_EQ(team.RadioBeta, 14);
    EXPECT_EQ(team.ControllerRadioBeta, 15);
    EXPECT_EQ(team.RadioQuality, 255);
    EXPECT_EQ(team.RadioRSSI, -60);
    const TeamName name{{'1', '2', '3', '4', 'A', static_cast<uint8_t>('0' + t), 0, 0, 0, 0}};
    EXPECT_EQ(team.TeamName, name);
  }
  EXPECT_EQ(r.FieldStatus, FieldStatus{0x81});
  EXPECT_EQ(r.FieldRadioChannel, 17);
  EXPECT_EQ(r.ControlStatus, ControlStatus{0x03});
  // The report holds 0x5A at offset 117, so a 0 here can only be the record's own initial value.
  EXPECT_EQ(r._, 0) << "the reserved byte is never decoded";
  EXPECT_EQ(r.FieldMatchTimer, 0x01020304u);
}

TEST(Decode, ActsOnlyOnTheFirst122Bytes) {
  const std::vector<uint8_t> full = FullReport();
  SystemStatus expected;
  ASSERT_TRUE(Decode(full, expected));

  struct Case {
    const char* name;
    size_t size;
    bool decodes;
  };
  // 121 and 122 stand on either side of the limit: one byte short must fail, and the exact size
  // must pass.
  for (const Case& c : {Case{"empty", 0, false}, Case{"100 bytes", 100, false},
                        Case{"121 bytes", 121, false}, Case{"exact", 122, true},
                        Case{"200 bytes", 200, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> input = full;
    // Shrinks the report for the short cases and pads it with 0xEE for the 200-byte one, so a read
    // past byte 121 of the long input would spoil the comparison with `expected`.
    input.resize(c.size, 0xEE);  // bytes past 122 are noise
    SystemStatus r;
    EXPECT_EQ(Decode(input, r), c.decodes);
    // A refused input must leave the fresh record equal to a default one, which rules out a
    // partial decode of the bytes that were there.
    EXPECT_EQ(r, c.decodes ? expected : SystemStatus{});
  }
}

TEST(Decode, ShortInputLeavesAFilledRecordAsItWas) {
  SystemStatus r;
  ASSERT_TRUE(Decode(FullReport(), r));
  const SystemStatus before = r;
  // The input is all zeros while the record is filled, so even one field written before the length
  // check would make the two differ.
  EXPECT_FALSE(Decode(std::vector<uint8_t>(121, 0), r));
  EXPECT_EQ(r, before);
}

TEST(Decode, KeepsTheReservedByteOfTheRecord) {
  SystemStatus r;
  // 9 is neither the default 0 nor the report's 0x5A, so resetting the byte and decoding it would
  // both be caught.
  r._ = 9;
  ASSERT_TRUE(Decode(FullReport(), r));
  EXPECT_EQ(r._, 9);
}

TEST(LabelledString, AllZeroRecord) {
  // A flag set with no named bits prints nothing after its colon, hence "Status: BatteryLevel:0"
  // with only the separating space between them.
  const std::string zero_team =
      "{Status: BatteryLevel:0 BrainFlags: ZARNosVersion:Unknown FieldBits: Port:0 RadioChannel:0 "
      "RadioSlot:0 RadioType:Unknown ControllerFirmwareBeta:0 RadioBeta:0 ControllerRadioBeta:0 "
      "RadioQuality:0 RadioRSSI:0 TeamName:}";
  EXPECT_EQ(LabelledString(TeamStatus{}), zero_team);
  EXPECT_EQ(LabelledString(SystemStatus{}),
            "{MessageContentInfo:{Type:0 PacketID:0} TeamStatus:[" + zero_team + " " + zero_team +
                " " + zero_team + " " + zero_team +
                "] FieldStatus: FieldRadioChannel:0 ControlStatus: _:[0] FieldMatchTimer:0}");
}

TEST(LabelledString, RecordWithEveryFieldSet) {
  SystemStatus r;
  ASSERT_TRUE(Decode(FullReport(), r));
  // Builds the expected text of one team; only the battery level, the radio name and the last
  // digit of the team name vary with `t`. The flag bytes have every bit set, yet only named bits
  // appear in the text.
  const auto team = [](int t, const char* radio) {
    return "{Status:Connected|Zarnnet|ProgramValid|PartnerController|CompChannel|BatteryGood|"
           "CtrlFwGood|RadioFwGood|BrainFwGood|BrainRadioFwGood|AllGood|SkillsApp BatteryLevel:" +
           std::to_string(100 - t) +
           " BrainFlags:ProgramActive|Sleep|ButtonActive|FilesDirty|Disabled|DriverControl|"
           "Autonomous ZARNosVersion:1.2.3b4 FieldBits:Connected|Disabled|Autonomous|"
           "DriverControl|Smartfield|Controller Port:9 RadioChannel:10 RadioSlot:11 RadioType:" +
           std::string(radio) +
           " ControllerFirmwareBeta:13 RadioBeta:14 ControllerRadioBeta:15 RadioQuality:255 "
           "RadioRSSI:-60 TeamName:1234A" +
           std::to_string(t) + "}";
  };
  // The timer is printed in decimal: 0x01020304 is 16909060. The reserved byte shows as 0, not
  // 0x5A, because Decode leaves it alone.
  EXPECT_EQ(LabelledString(r), "{MessageContentInfo:{Type:7 PacketID:42} TeamStatus:[" +
                                   team(0, "Unknown") + " " + team(1, "ZARNnet3") + " " +
                                   team(2, "Bluetooth") + " " + team(3, "RadioType(3)") +
                                   "] FieldStatus:Active|Skills FieldRadioChannel:17 "
                                   "ControlStatus:ProgSkillsRequest|DriverSkillsRequest _:[0] "
                                   "FieldMatchTimer:16909060}");
}

}  // namespace
}  // namespace k4field
