// The live stream's "incident" events: each incident the index saw start or
// end since the publisher last asked, as its /api/incidents object
// (incident_json.h), in the order they happened:
//   event: incident
//   data: {"id": 7, "kind": "linkLost", ..., "lastedMs": null, ...}
// A start comes with "lastedMs" null, its end with the same "id" and the
// length. The index keeps only so many changes for the feed; past that the
// oldest are lost to it (the list keeps them).
//
// Threads: TakeEvents as the hub asks its sources, one call at a time (the
// index's TakeChanges has one caller at a time); it holds the index's lock
// only while it takes the changes.
#pragma once

#include <string>
#include <string_view>

#include "kestrand/fieldindex/incident_index.h"
#include "kestrand/live/event_source.h"

namespace incidents {

inline constexpr std::string_view kIncidentEventName = "incident";

// Appends the incident's event to `text`.
void AppendIncidentEvent(std::string& text, const fieldindex::Incident& incident);

class IncidentEvents final : public live::EventSource {
 public:
  // `index` must outlive the source.
  explicit IncidentEvents(fieldindex::IncidentIndex& index) : index_(index) {}

  void TakeEvents(std::string& text) override;

 private:
  fieldindex::IncidentIndex& index_;
};

}  // namespace incidents
