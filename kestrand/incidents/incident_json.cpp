/*
 * Writes incidents and pages of them as JSON, and turns a page's cursor into text and back.
 * WriteIncident alone spells out the object, so an incident on its own and one inside a page come
 * out alike. IncidentPageJson writes its next cursor through CursorText, and ParseCursor accepts a
 * text only if CursorText would write the very same one.
 */
#include "kestrand/incidents/incident_json.h"

#include <charconv>

#include "kestrand/k4fieldlog/field_key.h"
#include "kestrand/match_naming/match_identity.h"
#include "kestrand/matches/match_json.h"
#include "kestrand/web/form_values.h"

namespace incidents {
namespace {

using fieldindex::Incident;
using fieldindex::IncidentCursor;
using kestrand::JsonWriter;

// Between the cursor's start time and its id. Not a "-": the time may be
// negative.
constexpr char kCursorSeparator = '.';

// The key is written even without a value, so the object always has the same members. The test is
// for presence, not for zero: a `worst` of 0 is written as 0, and only an unset one becomes null.
template <typename Value, typename Write>
void OptionalMember(JsonWriter& json, std::string_view key, const std::optional<Value>& value,
                    Write write) {
  json.Key(key);
  if (value) {
    write(*value);
  } else {
    json.Null();
  }
}

}  // namespace

void WriteIncident(JsonWriter& json, const Incident& incident) {
  json.StartObject();
  // Keep the id first: the event test's pattern looks for it right after the opening brace.
  json.Key("id");
  json.Uint64(incident.id);
  json.Key("kind");
  json.String(problems::ProblemName(incident.kind));
  json.Key("fieldSet");
  json.Uint(k4fieldlog::FieldSetIDOf(incident.field));
  json.Key("field");
  json.Uint(k4fieldlog::FieldIDOf(incident.field));
  OptionalMember(json, "station", incident.station,
                 [&json](uint8_t station) { json.String(matches::StationName(station)); });
  json.Key("team");
  // A missing team is an empty string rather than an unset optional, so OptionalMember doesn't fit
  // here.
  if (incident.team.empty()) {
    json.Null();
  } else {
    json.String(incident.team);
  }
  json.Key("match");
  json.StartObject();
  matches::WriteMatchKeyMembers(json, incident.match);
  json.Key("name");
  json.String(matches::MatchTitle(incident.match));
  json.EndObject();
  json.Key("start");
  json.String(incident.start);
  json.Key("atMs");
  json.Int64(incident.at_ms);
  OptionalMember(json, "lastedMs", incident.lasted_ms,
                 [&json](int64_t lasted) { json.Int64(lasted); });
  OptionalMember(json, "worst", incident.worst, [&json](uint8_t worst) { json.Uint(worst); });
  json.EndObject();
}

std::string IncidentJson(const Incident& incident) {
  JsonWriter json;
  WriteIncident(json, incident);
  return json.Text();
}

std::string IncidentPageJson(const fieldindex::IncidentPage& page) {
  JsonWriter json;
  json.StartObject();
  json.Key("incidents");
  json.StartArray();
  for (const Incident& incident : page.incidents) WriteIncident(json, incident);
  json.EndArray();
  OptionalMember(json, "next", page.next,
                 [&json](const IncidentCursor& next) { json.String(CursorText(next)); });
  json.EndObject();
  return json.Text();
}

std::string CursorText(const IncidentCursor& cursor) {
  return std::to_string(cursor.start_wall_ms) + kCursorSeparator + std::to_string(cursor.id);
}

std::optional<IncidentCursor> ParseCursor(std::string_view text) {
  // The split is at the first dot, so "12.7.1" leaves "7.1" as the id, which is refused below.
  const size_t separator = text.find(kCursorSeparator);
  if (separator == std::string_view::npos) return std::nullopt;
  IncidentCursor cursor;
  const std::string_view start = text.substr(0, separator);
  const auto [end, error] =
      std::from_chars(start.data(), start.data() + start.size(), cursor.start_wall_ms);
  // from_chars stops without an error at the first character it can't use, so the end must be
  // checked as well: "1e3" reads as 1 and stops at the "e". An empty start, a leading "+" or
  // space, and a number too large for the type give an error.
  if (error != std::errc() || end != start.data() + start.size()) return std::nullopt;
  const std::optional<uint64_t> id = web::ParseUnsignedDecimal(text.substr(separator + 1));
  if (!id) return std::nullopt;
  cursor.id = *id;
  // Only the one spelling CursorText makes: no leading zeros, no "-0".
  if (CursorText(cursor) != text) return std::nullopt;
  return cursor;
}

}  // namespace incidents
