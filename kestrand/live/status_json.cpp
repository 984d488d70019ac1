#include "kestrand/live/status_json.h"

#include "k4field/messages.h"

namespace live {
namespace {

void WriteTeam(JsonWriter& json, const k4field::TeamStatus& team) {
  json.StartObject();
  Key(json, "Status");
  Raw(json, k4field::MarshalJSON(team.Status), rapidjson::kArrayType);
  Key(json, "BatteryLevel");
  json.Uint(team.BatteryLevel);
  Key(json, "BrainFlags");
  Raw(json, k4field::MarshalJSON(team.BrainFlags), rapidjson::kArrayType);
  Key(json, "ZARNosVersion");
  Raw(json, k4field::MarshalJSON(team.ZARNosVersion), rapidjson::kStringType);
  Key(json, "FieldBits");
  Raw(json, k4field::MarshalJSON(team.FieldBits), rapidjson::kArrayType);
  Key(json, "Port");
  json.Uint(team.Port);
  Key(json, "RadioChannel");
  json.Uint(team.RadioChannel);
  Key(json, "RadioSlot");
  json.Uint(team.RadioSlot);
  Key(json, "RadioType");
  Raw(json, k4field::MarshalJSON(team.RadioType), rapidjson::kStringType);
  Key(json, "ControllerFirmwareBeta");
  json.Uint(team.ControllerFirmwareBeta);
  Key(json, "RadioBeta");
  json.Uint(team.RadioBeta);
  Key(json, "ControllerRadioBeta");
  json.Uint(team.ControllerRadioBeta);
  Key(json, "RadioQuality");
  json.Uint(team.RadioQuality);
  Key(json, "RadioRSSI");
  json.Int(team.RadioRSSI);
  Key(json, "TeamName");
  Raw(json, k4field::MarshalJSON(team.TeamName), rapidjson::kStringType);
  json.EndObject();
}

}  // namespace

void WriteStatus(JsonWriter& json, const k4field::SystemStatus& record) {
  json.StartObject();
  Key(json, "MessageContentInfo");
  json.StartObject();
  Key(json, "Type");
  json.Uint(record.MessageContentInfo.Type);
  Key(json, "PacketID");
  json.Uint(record.MessageContentInfo.PacketID);
  json.EndObject();
  Key(json, "TeamStatus");
  json.StartArray();
  for (const k4field::TeamStatus& team : record.TeamStatus) WriteTeam(json, team);
  json.EndArray();
  Key(json, "FieldStatus");
  Raw(json, k4field::MarshalJSON(record.FieldStatus), rapidjson::kArrayType);
  Key(json, "FieldRadioChannel");
  json.Uint(record.FieldRadioChannel);
  Key(json, "ControlStatus");
  Raw(json, k4field::MarshalJSON(record.ControlStatus), rapidjson::kArrayType);
  Key(json, "FieldMatchTimer");
  json.Uint(record.FieldMatchTimer);
  json.EndObject();
}

std::string StatusJson(const k4field::SystemStatus& record) {
  rapidjson::StringBuffer buffer;
  JsonWriter json(buffer);
  WriteStatus(json, record);
  return Text(buffer);
}

}  // namespace live
