/*
 * Turns field reports into JSON text. One function writes a single entry into a writer the caller
 * owns; the two text functions each make a writer, call it once or per report, and return the
 * text. No state is kept between calls, and the age is measured against the `now` passed in.
 */
#include "kestrand/live/field_entry_json.h"

#include <algorithm>

#include "k4field/field_key.h"
#include "kestrand/live/status_json.h"
#include "kestrand/problems/field_silence.h"
#include "kestrand/problems/station_rules.h"

namespace live {
namespace {

// [[state names of the first station], ...], in station order.
void WriteProblems(JsonWriter& json, const k4field::SystemStatus& record) {
  json.StartArray();
  for (const problems::ProblemSet& states : problems::StationStates(record)) {
    // A station without problems still gets its empty list, since a list's position is what tells
    // its station.
    json.StartArray();
    for (problems::ProblemKind kind : problems::kAllProblemKinds) {
      if (states.Has(kind)) json.String(problems::ProblemName(kind));
    }
    json.EndArray();
  }
  json.EndArray();
}

}  // namespace

void WriteFieldEntry(JsonWriter& json, const k4fieldlog::FieldReport& report,
                     Clock::time_point now) {
  const k4fieldlog::ReportStamp& stamp = report.stamp;
  // Both times are on the steady clock, so a change of the wall clock does not alter the age. The
  // cast drops the part below a millisecond.
  const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - stamp.received_at);
  json.StartObject();
  json.Key("fieldSet");
  json.Uint(k4field::FieldSetIDOf(report.key));
  json.Key("field");
  json.Uint(k4field::FieldIDOf(report.key));
  json.Key("key");
  json.Uint(report.key);
  json.Key("received");
  // Our own time text: plain ASCII digits and separators.
  json.String(stamp.received);
  json.Key("ageMs");
  json.Int64(std::max<int64_t>(0, age.count()));  // a report newer than `now` is 0 old
  json.Key("match");
  json.StartObject();
  json.Key("round");
  json.Uint(stamp.match_round);
  json.Key("instance");
  json.Uint(stamp.match_instance);
  json.Key("num");
  json.Uint(stamp.match_num);
  json.EndObject();
  json.Key("problems");
  WriteProblems(json, report.record);
  json.Key("matchRunning");
  // The record holds just the present timer; the one before it comes from the report.
  json.Bool(problems::MatchRunning(report.previous_timer, report.record.FieldMatchTimer));
  json.Key("status");
  WriteStatus(json, report.record);
  json.EndObject();
}

std::string FieldEntryJson(const k4fieldlog::FieldReport& report, Clock::time_point now) {
  JsonWriter json;
  WriteFieldEntry(json, report, now);
  return json.Text();
}

std::string FieldListJson(std::span<const k4fieldlog::FieldReport> reports, Clock::time_point now) {
  JsonWriter json;
  json.StartObject();
  json.Key("fields");
  json.StartArray();
  // Every entry gets the same `now`, so the ages in one list can be compared with each other.
  for (const k4fieldlog::FieldReport& report : reports) WriteFieldEntry(json, report, now);
  json.EndArray();
  json.EndObject();
  return json.Text();
}

}  // namespace live
