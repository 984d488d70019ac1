// Events of other kinds than a field's status that the live stream carries
// (an incident as it starts and ends, for one): the hub's publisher asks
// each source on every tick and sends what it appends to every stream.
#pragma once

#include <string>

namespace live {

// Threads: TakeEvents under the hub's lock, one call at a time: from the
// publisher thread on every tick while a stream is open, and from the
// connecting thread when the first stream opens (what it appends then is
// dropped: nobody was listening). It may hold a short lock of its own, but
// must not wait for long, nor call into the hub.
// While no stream is open nobody asks, so a source bounds what it holds.
class EventSource {
 public:
  virtual ~EventSource() = default;
  // Appends the events that happened since the last call, each whole
  // ("event: <name>\ndata: <one line>\n\n"), to `text`.
  virtual void TakeEvents(std::string& text) = 0;
};

}  // namespace live
