#include "kestrand/live/event_text.h"

namespace live {

void AppendStatusEvent(std::string& out, std::string_view entry_json) {
  out += "event: status\ndata: ";
  out += entry_json;
  out += "\n\n";
}

}  // namespace live
