// One field's latest report as the live answers give it (an "entry"), alone
// or as the list of every field. Pure; any thread.
//
// {"fieldSet":1,"field":2,"key":258,"received":"2026-12-17 10:11:12.345",
//  "ageMs":1234,"match":{"round":1,"instance":1,"num":5},
//  "problems":[["noLink"],["lowBattery","poorRadio"],[],[]],
//  "matchRunning":true,"status":{...}}
//
// "received" is the stored time text of the report (as its k4comm row has
// it); "ageMs" is how long ago, in milliseconds, the report arrived, as the
// server measures it when it writes the entry (so a page can tell a field
// gone quiet without trusting its own clock); "problems" is each station's
// states now, in station order, each list in the order of ProblemKind
// (station_rules.h); "matchRunning" says the field's match timer changed
// between its last two reports (field_silence.h), so a page can tell a
// silent field from an idle one; "status" is StatusJson, the record as it
// is.
#pragma once

#include <chrono>
#include <span>
#include <string>

#include "kestrand/base/json_writer.h"
#include "kestrand/k4fieldlog/status_table.h"

namespace live {

using kestrand::JsonWriter;

using Clock = std::chrono::steady_clock;

void WriteFieldEntry(JsonWriter& json, const k4fieldlog::FieldReport& report,
                     Clock::time_point now);
std::string FieldEntryJson(const k4fieldlog::FieldReport& report, Clock::time_point now);

// {"fields":[entry, ...]} in the order given.
std::string FieldListJson(std::span<const k4fieldlog::FieldReport> reports, Clock::time_point now);

}  // namespace live
