/*
 * Turns team index results into JSON text, one function for the page of teams and one for a single
 * team's matches. Both write straight through a JsonWriter in a fixed member order and return its
 * text, so each object or array opened must be closed before the next sibling is written. They
 * look nothing up and expect the caller to have dealt with unready or unknown teams.
 */
#include "kestrand/teams/team_json.h"

#include "k4field/field_key.h"
#include "kestrand/base/json_writer.h"
#include "kestrand/match_naming/match_identity.h"
#include "kestrand/matches/match_json.h"

namespace teams {
namespace {

using kestrand::JsonWriter;

// The key is written in either case, so readers always find the member. The test is for presence
// and not for the number: a lowest value of 0 is written as 0, and only a missing one as null.
void Lowest(JsonWriter& json, std::string_view key, const std::optional<uint8_t>& value) {
  json.Key(key);
  if (value) {
    json.Uint(*value);
  } else {
    json.Null();
  }
}

}  // namespace

std::string TeamListJson(const fieldindex::TeamListPage& page) {
  JsonWriter json;
  json.StartObject();
  json.Key("teams");
  json.StartArray();
  for (const fieldindex::TeamCount& team : page.teams) {
    json.StartObject();
    json.Key("team");
    json.String(team.team);
    json.Key("matches");
    json.Int64(team.matches);
    json.Key("linkLosses");
    json.Int64(team.link_losses);
    json.EndObject();
  }
  json.EndArray();
  json.Key("next");
  // Null tells the client that there is no further page; otherwise it sends this text back as
  // `before`.
  if (page.next) {
    json.String(*page.next);
  } else {
    json.Null();
  }
  json.EndObject();
  return json.Text();
}

std::string TeamHistoryJson(std::string_view team, std::span<const fieldindex::TeamMatch> history) {
  JsonWriter json;
  json.StartObject();
  json.Key("team");
  json.String(team);
  json.Key("matches");
  json.StartArray();
  for (const fieldindex::TeamMatch& match : history) {
    json.StartObject();
    // Writes its members into the object that is open now, so it must stay between StartObject and
    // EndObject.
    matches::WriteMatchKeyMembers(json, match.match);
    json.Key("fieldSet");
    // The one field key is split into its set and field IDs, which together name the field.
    json.Uint(k4field::FieldSetIDOf(match.field));
    json.Key("field");
    json.Uint(k4field::FieldIDOf(match.field));
    json.Key("station");
    json.String(matches::StationName(match.station));
    json.Key("first");
    json.String(match.first_time);
    json.Key("last");
    json.String(match.last_time);
    json.Key("linkLosses");
    json.StartArray();
    for (const fieldindex::TeamLoss& loss : match.link_losses) {
      json.StartObject();
      json.Key("atMs");
      json.Int64(loss.at_millis);
      json.Key("lastedMs");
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
  return json.Text();
}

}  // namespace teams
