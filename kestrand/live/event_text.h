// The text of the live event stream (Server-Sent Events): what a stream
// starts with, one field's event, and the comment that keeps it open.
#pragma once

#include <string>
#include <string_view>

namespace live {

// How long a browser waits before it reconnects, and the blank line that
// ends the field.
inline constexpr std::string_view kStreamStart = "retry: 2000\n\n";
// Sent every now and then so that proxies keep a quiet stream open.
inline constexpr std::string_view kKeepalive = ": keepalive\n\n";

// Appends "event: status\ndata: <entry>\n\n". `entry_json` is one line (the
// JSON writer escapes every line break inside strings).
void AppendStatusEvent(std::string& out, std::string_view entry_json);

// Appends "event: <name>\ndata: <data>\n\n"; `data` is one line, as above.
void AppendEvent(std::string& out, std::string_view name, std::string_view data);

}  // namespace live
