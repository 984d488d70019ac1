/*
 * Appends Server-Sent Events blocks to the caller's string without escaping, so a line break in
 * the data would split it.
 */
#include "kestrand/live/event_text.h"

namespace live {

void AppendStatusEvent(std::string& out, std::string_view entry_json) {
  AppendEvent(out, "status", entry_json);
}

void AppendEvent(std::string& out, std::string_view name, std::string_view data) {
  out += "event: ";
  out += name;
  out += "\ndata: ";
  out += data;
  out += "\n\n";
}

}  // namespace live
