/*
 * Appends one event to the given text for each change taken from the index, in the order
 * TakeChanges gives them; text already there is kept.
 */
#include "kestrand/incidents/incident_events.h"

#include "kestrand/incidents/incident_json.h"
#include "kestrand/live/event_text.h"

namespace incidents {

void AppendIncidentEvent(std::string& text, const fieldindex::Incident& incident) {
  live::AppendEvent(text, kIncidentEventName, IncidentJson(incident));
}

void IncidentEvents::TakeEvents(std::string& text) {
  for (const fieldindex::Incident& incident : index_.TakeChanges()) {
    AppendIncidentEvent(text, incident);
  }
}

}  // namespace incidents
