/*
 * Turns one field status record into JSON text. StatusJson makes a fresh writer, hands it to
 * WriteStatus and returns the text, while WriteStatus can also be given a writer that a caller
 * already holds. The keys come out in the order of the calls, so the sequence of statements is the
 * member order of the output.
 */
#include "kestrand/live/status_json.h"

#include "k4field/messages.h"

namespace live {
namespace {

void WriteTeam(JsonWriter& json, const k4field::TeamStatus& team) {
  json.StartObject();
  json.Key("Status");
  // Raw, since the marshalled form is already JSON with its own brackets or quotes, such as
  // ["Connected","Zarnnet","AllGood"]; writing it as a string would quote it twice.
  json.Raw(k4field::MarshalJSON(team.Status));
  json.Key("BatteryLevel");
  json.Uint(team.BatteryLevel);
  json.Key("BrainFlags");
  json.Raw(k4field::MarshalJSON(team.BrainFlags));
  json.Key("ZARNosVersion");
  json.Raw(k4field::MarshalJSON(team.ZARNosVersion));
  json.Key("FieldBits");
  json.Raw(k4field::MarshalJSON(team.FieldBits));
  json.Key("Port");
  json.Uint(team.Port);
  json.Key("RadioChannel");
  json.Uint(team.RadioChannel);
  json.Key("RadioSlot");
  json.Uint(team.RadioSlot);
  json.Key("RadioType");
  json.Raw(k4field::MarshalJSON(team.RadioType));
  json.Key("ControllerFirmwareBeta");
  json.Uint(team.ControllerFirmwareBeta);
  json.Key("RadioBeta");
  json.Uint(team.RadioBeta);
  json.Key("ControllerRadioBeta");
  json.Uint(team.ControllerRadioBeta);
  json.Key("RadioQuality");
  json.Uint(team.RadioQuality);
  json.Key("RadioRSSI");
  // Signed, unlike the other numbers here: the tests expect values such as -60 and -128.
  json.Int(team.RadioRSSI);
  json.Key("TeamName");
  json.Raw(k4field::MarshalJSON(team.TeamName));
  json.EndObject();
}

}  // namespace

void WriteStatus(JsonWriter& json, const k4field::SystemStatus& record) {
  json.StartObject();
  json.Key("MessageContentInfo");
  json.StartObject();
  json.Key("Type");
  json.Uint(record.MessageContentInfo.Type);
  json.Key("PacketID");
  json.Uint(record.MessageContentInfo.PacketID);
  json.EndObject();
  json.Key("TeamStatus");
  json.StartArray();
  // The objects carry no team number, so a team is known only by its place in the array.
  for (const k4field::TeamStatus& team : record.TeamStatus) WriteTeam(json, team);
  json.EndArray();
  json.Key("FieldStatus");
  json.Raw(k4field::MarshalJSON(record.FieldStatus));
  json.Key("FieldRadioChannel");
  json.Uint(record.FieldRadioChannel);
  json.Key("ControlStatus");
  json.Raw(k4field::MarshalJSON(record.ControlStatus));
  json.Key("FieldMatchTimer");
  json.Uint(record.FieldMatchTimer);
  json.EndObject();
}

std::string StatusJson(const k4field::SystemStatus& record) {
  JsonWriter json;
  WriteStatus(json, record);
  return json.Text();
}

}  // namespace live
