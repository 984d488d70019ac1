// An incident as JSON, the same object in /api/incidents and in the live
// stream's "incident" events, and the page of them /api/incidents answers:
//   {"id": 7, "kind": "linkLost", "fieldSet": 1, "field": 2,
//    "station": "Red 1", "team": "1234A",
//    "match": {"round": 2, "instance": 1, "num": 5, "name": "Round of 16 1-5"},
//    "start": "2026-12-18 10:11:12.345", "atMs": 12345,
//    "lastedMs": 4000, "worst": null}
// with "station" and "team" null for fieldSilent (and "team" for a station
// without a name), "lastedMs" null while it is ongoing and "worst" null but
// for lowBattery and poorRadio. "id" lets a client match the event of an
// incident's end to that of its start.
//
// The page: {"incidents": [...], "next": "<cursor>" | null}; the cursor is
// the text a later request gives back as `before`. Pure functions; any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kestrand/base/json_writer.h"
#include "kestrand/fieldindex/incident.h"

namespace incidents {

// Writes the incident's object into `json` (as a value: inside an array,
// or after a key).
void WriteIncident(kestrand::JsonWriter& json, const fieldindex::Incident& incident);

// The incident's object alone, on one line.
std::string IncidentJson(const fieldindex::Incident& incident);

std::string IncidentPageJson(const fieldindex::IncidentPage& page);

// The cursor as the answer's "next" gives it, and back. Parsing is strict:
// only the text CursorText makes is taken, so a mangled cursor is an error
// rather than a page from some other place.
std::string CursorText(const fieldindex::IncidentCursor& cursor);
std::optional<fieldindex::IncidentCursor> ParseCursor(std::string_view text);

}  // namespace incidents
