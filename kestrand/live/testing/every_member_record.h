// A field status record with every member set, each to a value that shows
// where it went wrong, and its JSON text written out by hand: for the tests
// of the record's JSON and of the answers that carry it.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "k4field/k4field.h"

namespace live::testkit {

inline k4field::TeamName Name(const char* text) {
  k4field::TeamName name;
  std::memcpy(name.bytes.data(), text, std::min(std::strlen(text), name.bytes.size()));
  return name;
}

// Team 0 with every member set; team 1 with every bit and the largest
// values, a radio type without a name and a name to escape; team 2 with NUL
// bytes around and inside its name and the smallest RSSI; team 3 all zero.
// The reserved byte is set too: the JSON leaves it out.
inline k4field::SystemStatus EveryMemberSet() {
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
  red2.TeamName = Name("<b>\"&\xFF");
  k4field::TeamStatus& blue1 = record.TeamStatus[2];
  blue1.RadioType = k4field::RadioType::Bluetooth;
  blue1.RadioRSSI = -128;
  blue1.TeamName.bytes = {0, 0, '9', '9', 0, 'Z', 0, 0, 0, 0};
  record.FieldStatus = k4field::FieldStatus{0x81};
  record.FieldRadioChannel = 9;
  record.ControlStatus = k4field::ControlStatus{0x03};
  record._ = 5;
  record.FieldMatchTimer = 4294967295u;
  return record;
}

// The JSON of a team whose members are all zero but these three.
inline std::string ZeroTeamJson(const std::string& rssi, const std::string& radio_type,
                                const std::string& name) {
  return R"({"Status":[],"BatteryLevel":0,"BrainFlags":[],"ZARNosVersion":"Unknown",)"
         R"("FieldBits":[],"Port":0,"RadioChannel":0,"RadioSlot":0,"RadioType":)" +
         radio_type +
         R"(,"ControllerFirmwareBeta":0,"RadioBeta":0,"ControllerRadioBeta":0,)"
         R"("RadioQuality":0,"RadioRSSI":)" +
         rssi + R"(,"TeamName":)" + name + "}";
}

// The JSON of EveryMemberSet().
inline std::string EveryMemberSetJson() {
  const std::string red1 =
      R"({"Status":["Connected","Zarnnet","AllGood"],"BatteryLevel":87,)"
      R"("BrainFlags":["ProgramActive","Disabled","Autonomous"],"ZARNosVersion":"1.2.3b4",)"
      R"("FieldBits":["Connected","DriverControl"],"Port":11,"RadioChannel":12,"RadioSlot":13,)"
      R"("RadioType":"ZARNnet3","ControllerFirmwareBeta":14,"RadioBeta":15,)"
      R"("ControllerRadioBeta":16,"RadioQuality":200,"RadioRSSI":-60,"TeamName":"1234A"})";
  const std::string red2 =
      R"({"Status":["Connected","Zarnnet","ProgramValid","PartnerController","CompChannel",)"
      R"("BatteryGood","CtrlFwGood","RadioFwGood","BrainFwGood","BrainRadioFwGood","AllGood",)"
      R"("SkillsApp"],"BatteryLevel":255,)"
      R"("BrainFlags":["ProgramActive","Sleep","ButtonActive","FilesDirty","Disabled",)"
      R"("DriverControl","Autonomous"],"ZARNosVersion":"255.255.255b255",)"
      R"("FieldBits":["Connected","Disabled","Autonomous","DriverControl","Smartfield",)"
      R"j("Controller"],"Port":0,"RadioChannel":0,"RadioSlot":0,"RadioType":"RadioType(7)",)j"
      R"("ControllerFirmwareBeta":0,"RadioBeta":0,"ControllerRadioBeta":0,"RadioQuality":255,)"
      R"("RadioRSSI":127,"TeamName":"\u003cb\u003e\"\u0026\ufffd"})";
  return R"({"MessageContentInfo":{"Type":3,"PacketID":7},"TeamStatus":[)" + red1 + "," + red2 +
         "," + ZeroTeamJson("-128", R"("Bluetooth")", "\"99\\u0000Z\"") + "," +
         ZeroTeamJson("0", R"("Unknown")", R"("")") +
         R"(],"FieldStatus":["Active","Skills"],"FieldRadioChannel":9,)"
         R"("ControlStatus":["ProgSkillsRequest","DriverSkillsRequest"],)"
         R"("FieldMatchTimer":4294967295})";
}

}  // namespace live::testkit
