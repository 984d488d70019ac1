// The JSON text, written out by hand, of the record with every member set
// (built by the shared test builder): for the tests of the record's JSON and
// of the answers that carry it.
#pragma once

#include <string>

#include "kestrand/k4fieldlog/testing/datagrams.h"

namespace live::testkit {

using k4fieldlog::testkit::EveryMemberSet;
using k4fieldlog::testkit::Name;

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
