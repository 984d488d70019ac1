#include "kestrand/matches/match_json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "k4field/json_text.h"
#include "kestrand/match_naming/match_identity.h"
#include "kestrand/matches/match_list_query.h"

namespace matches {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

constexpr int kFieldsPerSet = 256;
constexpr double kMillisPerSecond = 1000.0;
constexpr int kSecondsDecimals = 3;  // the stored times hold milliseconds

void Key(JsonWriter& json, std::string_view key) {
  json.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
}

void Text(JsonWriter& json, std::string_view text) {
  const std::string valid = k4field::ToValidUTF8(text);
  json.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
}

// One array of a team's values over the points.
template <typename Value>
void TeamArray(JsonWriter& json, std::string_view key, std::span<const MatchSample> points,
               size_t team, Value value) {
  Key(json, key);
  json.StartArray();
  for (const MatchSample& point : points) json.Int(value(point.teams[team]));
  json.EndArray();
}

std::string Text(const rapidjson::StringBuffer& buffer) {
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

std::string MatchListJson(std::span<const fieldindex::MatchSummary> matches,
                          std::optional<int64_t> next,
                          const fieldindex::DirectoryState& directory) {
  rapidjson::StringBuffer buffer;
  JsonWriter json(buffer);
  json.StartObject();
  Key(json, "matches");
  json.StartArray();
  for (const fieldindex::MatchSummary& match : matches) {
    json.StartObject();
    Key(json, "round");
    json.Int64(match.key.round);
    Key(json, "instance");
    json.Int64(match.key.instance);
    Key(json, "num");
    json.Int64(match.key.num);
    Key(json, "fields");
    json.StartArray();
    for (uint16_t field : match.fields) {
      json.StartObject();
      Key(json, "fieldSet");
      json.Int(field / kFieldsPerSet);
      Key(json, "field");
      json.Int(field % kFieldsPerSet);
      json.EndObject();
    }
    json.EndArray();
    Key(json, "first");
    Text(json, match.first);
    Key(json, "last");
    Text(json, match.last);
    Key(json, "reports");
    json.Int64(match.reports);
    Key(json, "rows");
    json.Int64(match.rows);
    json.EndObject();
  }
  json.EndArray();
  Key(json, "next");
  if (next) {
    Text(json, CursorText(*next));
  } else {
    json.Null();
  }
  Key(json, "directory");
  json.StartObject();
  Key(json, "full");
  json.Bool(directory.full);
  Key(json, "dropped");
  json.Uint64(directory.dropped);
  json.EndObject();
  json.EndObject();
  return Text(buffer);
}

std::string NotReadyJson(std::string_view error, std::chrono::seconds retry_after) {
  rapidjson::StringBuffer buffer;
  JsonWriter json(buffer);
  json.StartObject();
  Key(json, "error");
  Text(json, error);
  Key(json, "retryAfter");
  json.Int64(retry_after.count());
  json.EndObject();
  return Text(buffer);
}

std::string SeriesJson(const MatchSeries& series, std::span<const MatchSample> points) {
  rapidjson::StringBuffer buffer;
  JsonWriter json(buffer);
  json.SetMaxDecimalPlaces(kSecondsDecimals);
  json.StartObject();
  Key(json, "t");
  json.StartArray();
  for (const MatchSample& point : points) json.Double(point.millis / kMillisPerSecond);
  json.EndArray();
  Key(json, "modes");
  json.StartArray();
  for (size_t mode = 0; mode < kModeCount; ++mode)
    Text(json, ModeName(static_cast<TeamMode>(mode)));
  json.EndArray();
  Key(json, "teams");
  json.StartArray();
  for (size_t team = 0; team < k4field::kTeamCount; ++team) {
    json.StartObject();
    Key(json, "station");
    Text(json, StationName(team));
    Key(json, "name");
    Text(json, series.names[team]);
    Key(json, "colour");
    Text(json, TeamColour(team));
    TeamArray(json, "connected", points, team,
              [](const TeamSample& s) { return s.connected ? 1 : 0; });
    TeamArray(json, "mode", points, team,
              [](const TeamSample& s) { return static_cast<int>(s.mode); });
    TeamArray(json, "battery", points, team, [](const TeamSample& s) { return int{s.battery}; });
    TeamArray(json, "quality", points, team, [](const TeamSample& s) { return int{s.quality}; });
    TeamArray(json, "rssi", points, team, [](const TeamSample& s) { return int{s.rssi}; });
    json.EndObject();
  }
  json.EndArray();
  Key(json, "reports");
  json.Uint64(series.samples.size());
  Key(json, "leftOut");
  json.Int64(series.left_out + series.unreadable_times);
  json.EndObject();
  return Text(buffer);
}

}  // namespace matches
