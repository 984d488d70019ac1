// The diagnostic log: one line per message on standard error, prefixed with
// the local date and time as "YYYY/MM/DD HH:MM:SS ". Safe from any thread;
// lines never interleave.
#pragma once

#include <string_view>

namespace diag {

// Writes `text` with the prefix, adding a line feed when it has none.
void Log(std::string_view text);

// printf-style Log.
void Logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs the line and ends the process with status 1.
[[noreturn]] void Fatalf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace diag
