#include "kestrand/teams/team_json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "k4field/json_text.h"
#include "kestrand/match_naming/match_identity.h"

namespace teams {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void Key(JsonWriter& json, std::string_view key) {
  json.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
}

void Text(JsonWriter& json, std::string_view text) {
  const std::string valid = k4field::ToValidUTF8(text);
  json.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
}

void Lowest(JsonWriter& json, std::string_view key, const std::optional<uint8_t>& value) {
  Key(json, key);
  if (value) {
    json.Uint(*value);
  } else {
    json.Null();
  }
}

std::string Done(const rapidjson::StringBuffer& buffer) {
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

std::string TeamListJson(const fieldindex::TeamListPage& page) {
  rapidjson::StringBuffer buffer;
  JsonWriter json(buffer);
  json.StartObject();
  Key(json, "teams");
  json.StartArray();
  for (const fieldindex::TeamCount& team : page.teams) {
    json.StartObject();
    Key(json, "team");
    Text(json, team.team);
    Key(json, "matches");
    json.Int64(team.matches);
    Key(json, "linkLosses");
    json.Int64(team.link_losses);
    json.EndObject();
  }
  json.EndArray();
  Key(json, "next");
  if (page.next) {
    Text(json, *page.next);
  } else {
    json.Null();
  }
  json.EndObject();
  return Done(buffer);
}

std::string TeamHistoryJson(std::string_view team, std::span<const fieldindex::TeamMatch> history) {
  rapidjson::StringBuffer buffer;
  JsonWriter json(buffer);
  json.StartObject();
  Key(json, "team");
  Text(json, team);
  Key(json, "matches");
  json.StartArray();
  for (const fieldindex::TeamMatch& match : history) {
    json.StartObject();
    Key(json, "round");
    json.Int64(match.match.round);
    Key(json, "instance");
    json.Int64(match.match.instance);
    Key(json, "num");
    json.Int64(match.match.num);
    Key(json, "fieldSet");
    json.Uint(k4fieldlog::FieldSetIDOf(match.field));
    Key(json, "field");
    json.Uint(k4fieldlog::FieldIDOf(match.field));
    Key(json, "station");
    Text(json, matches::StationName(match.station));
    Key(json, "first");
    Text(json, match.first_time);
    Key(json, "last");
    Text(json, match.last_time);
    Key(json, "linkLosses");
    json.StartArray();
    for (const fieldindex::TeamLoss& loss : match.link_losses) {
      json.StartObject();
      Key(json, "atMs");
      json.Int64(loss.at_millis);
      Key(json, "lastedMs");
      json.Int64(loss.lasted_millis);
      json.EndObject();
    }
    json.EndArray();
    Lowest(json, "lowestBattery", match.lowest_battery);
    Lowest(json, "lowestRadioQuality", match.lowest_quality);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return Done(buffer);
}

}  // namespace teams
