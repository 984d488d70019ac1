// The application log record (LogMessage) decoded from one GELF message,
// and its timestamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kestrand/base/status.h"

namespace kestrand {

// A point in time. The zero value is the zero time (0001-01-01 00:00:00 UTC),
// which prints as "0001-01-01 00:00:00.000" whatever the local zone; a
// decoded time is presented in local time.
struct Timestamp {
  bool is_zero = true;
  int64_t seconds = 0;  // since the Unix epoch
  int64_t nanos = 0;    // 0 to 999,999,999

  // Local time as "YYYY-MM-DD HH:MM:SS.mmm", milliseconds truncated.
  std::string LogTime() const;

  // Decodes the raw JSON text of a number: seconds since the epoch with an
  // optional fraction. Fails for text that is not a bare number and for a
  // number too large for a 64-bit float.
  static Result<Timestamp> FromJSONNumber(std::string_view text);

  bool operator==(const Timestamp&) const = default;
};

struct LogMessage {
  std::string host;
  int64_t level = 0;
  std::string message;  // "short_message"
  Timestamp timestamp;
  std::string file;
  std::string function;
  int64_t line = 0;
  std::string logger;
  std::string module;  // decoded, never stored
  std::string app;
  std::string client_id;

  bool operator==(const LogMessage&) const = default;
};

// Decodes GELF JSON into a LogMessage. Input that is not one valid JSON
// value gives the empty message. See message_decode.cpp for the rules.
LogMessage DecodeLogMessage(std::string_view json);

// The bytes `message` holds: the record and its texts. Bounds the
// application log queue in bytes as well as in messages.
size_t HeldBytes(const LogMessage& message);

// The console line: log time, a space, the ClientID padded with spaces to
// 36 code points (never cut), a space, the message, a line feed.
std::string ConsoleLine(const LogMessage& message);
// The same with the log time already formatted.
std::string ConsoleLine(const LogMessage& message, std::string_view log_time);

}  // namespace kestrand
