// One row of the application log table as the viewer reads it, and the
// names of the syslog levels the senders use.
#pragma once

#include <cstdint>
#include <string>

namespace logs {

struct LogRow {
  int64_t id = 0;  // the rowid: the order of arrival
  std::string timestamp;
  std::string host;
  std::string app;
  std::string client;
  int64_t level = 0;
  std::string logger;
  std::string function;
  std::string file;
  int64_t line = 0;
  std::string message;
  bool operator==(const LogRow&) const = default;
};

// Levels up to this one (emerg, alert, crit, err) are shown highlighted.
inline constexpr int64_t kHighlightedLevel = 3;
inline constexpr int64_t kMaxLevel = 7;

// "emerg" .. "debug" for 0..7; any other stored number as its decimal text.
std::string LevelName(int64_t level);

// The columns a row is read with, in LogRow's order; rowid first.
inline constexpr char kRowColumns[] =
    "rowid, timestamp, host, app, client, level, logger, function, file, line, message";

}  // namespace logs
