/*
 * Builds the JSON texts of the match list, the not-ready error and a match's series. The functions
 * that return text each have their own JsonWriter and write keys and values strictly in order, so
 * each Start needs its matching End on the same path. A series is written column by column: one
 * array of times, then per team one array for each value, all with one entry per point in the same
 * order, so an index names the same report throughout.
 */
#include "kestrand/matches/match_json.h"

#include "k4field/field_key.h"
#include "kestrand/base/json_writer.h"
#include "kestrand/match_naming/match_identity.h"
#include "kestrand/matches/match_list_query.h"

namespace matches {
namespace {

using kestrand::JsonWriter;

constexpr double kMillisPerSecond = 1000.0;
constexpr int kSecondsDecimals = 3;  // the stored times hold milliseconds

// One array of a team's values over the points.
template <typename Value>
void TeamArray(JsonWriter& json, std::string_view key, std::span<const MatchSample> points,
               size_t team, Value value) {
  json.Key(key);
  json.StartArray();
  for (const MatchSample& point : points) json.Int(value(point.teams[team]));
  json.EndArray();
}

}  // namespace

// Opens no object of its own: the caller must have one open, and may add members after these.
void WriteMatchKeyMembers(JsonWriter& json, const k4fieldlog::MatchKey& key) {
  json.Key("round");
  json.Int64(key.round);
  json.Key("instance");
  json.Int64(key.instance);
  json.Key("num");
  json.Int64(key.num);
}

std::string MatchListJson(std::span<const fieldindex::MatchSummary> matches,
                          std::optional<int64_t> next,
                          const fieldindex::DirectoryState& directory) {
  JsonWriter json;
  json.StartObject();
  json.Key("matches");
  json.StartArray();
  for (const fieldindex::MatchSummary& match : matches) {
    json.StartObject();
    WriteMatchKeyMembers(json, match.key);
    json.Key("fields");
    json.StartArray();
    for (uint16_t field : match.fields) {
      json.StartObject();
      json.Key("fieldSet");
      // One 16-bit key holds both numbers, so it is split here.
      json.Int(k4field::FieldSetIDOf(field));
      json.Key("field");
      json.Int(k4field::FieldIDOf(field));
      json.EndObject();
    }
    json.EndArray();
    json.Key("first");
    json.String(match.first);
    json.Key("last");
    json.String(match.last);
    json.Key("reports");
    json.Int64(match.reports);
    json.Key("rows");
    json.Int64(match.rows);
    json.EndObject();
  }
  json.EndArray();
  json.Key("next");
  // The key is written either way, with null when there is no cursor, so a reader finds it in
  // every reply.
  if (next) {
    json.String(CursorText(*next));
  } else {
    json.Null();
  }
  json.Key("directory");
  json.StartObject();
  json.Key("full");
  json.Bool(directory.full);
  json.Key("dropped");
  json.Uint64(directory.dropped);
  json.EndObject();
  json.EndObject();
  return json.Text();
}

std::string NotReadyJson(std::string_view error, std::chrono::seconds retry_after) {
  JsonWriter json;
  json.StartObject();
  json.Key("error");
  json.String(error);
  json.Key("retryAfter");
  // WriteListNotReady sends the same count as its Retry-After header, so the two agree.
  json.Int64(retry_after.count());
  json.EndObject();
  return json.Text();
}

std::string SeriesJson(const MatchSeries& series, std::span<const MatchSample> points) {
  JsonWriter json;
  json.SetMaxDecimalPlaces(kSecondsDecimals);
  json.StartObject();
  json.Key("t");
  json.StartArray();
  // Times go out as seconds: 12345 ms is written as 12.345.
  for (const MatchSample& point : points) json.Double(point.millis / kMillisPerSecond);
  json.EndArray();
  json.Key("modes");
  json.StartArray();
  // Names stand in enum order, so a number in a team's mode array is an index into this list.
  for (size_t mode = 0; mode < kModeCount; ++mode)
    json.String(ModeName(static_cast<TeamMode>(mode)));
  json.EndArray();
  json.Key("teams");
  json.StartArray();
  for (size_t team = 0; team < k4field::kTeamCount; ++team) {
    json.StartObject();
    json.Key("station");
    json.String(StationName(team));
    json.Key("name");
    json.String(series.names[team]);
    json.Key("colour");
    json.String(TeamColour(team));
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
  json.Key("reports");
  // Counts every sample, not the points drawn: 10000 reports thinned to 4000 points still give
  // 10000.
  json.Uint64(series.samples.size());
  json.Key("leftOut");
  // Both kinds of omission are told as one number: 2 and 1 give 3.
  json.Int64(series.left_out + series.unreadable_times);
  json.EndObject();
  return json.Text();
}

}  // namespace matches
