// Events of other kinds than a field's status that the live stream carries
// (an incident as it starts and ends, for one): the hub's publisher asks
// each source on every tick and sends what it appends to every stream.
#pragma once

#include <string>

namespace live {

// Threads: TakeEvents from the publisher thread only.
class EventSource {
 public:
  virtual ~EventSource() = default;
  // Appends the events that happened since the last call, each whole
  // ("event: <name>\ndata: <one line>\n\n"), to `text`.
  virtual void TakeEvents(std::string& text) = 0;
};

}  // namespace live
