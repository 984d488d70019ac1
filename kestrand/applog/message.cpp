/*
 * Turns the raw text of a JSON number into a Timestamp, totals the bytes a log record holds, and
 * lays a record out as one console line. The one-argument ConsoleLine formats the record's
 * timestamp through LogTime and leaves the layout to the two-argument overload. Parsed stamps keep
 * nanos within 0 to 999,999,999, so times before the epoch borrow from the seconds.
 */
#include "kestrand/applog/message.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "kestrand/base/log_time.h"

namespace kestrand {
namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
constexpr size_t kClientIdWidth = 36;  // in code points
constexpr char kZeroTimeText[] = "0001-01-01 00:00:00.000";

// Whole seconds beyond int64 saturate: such times are far outside any
// calendar the output can show.
int64_t SaturatingSeconds(double whole) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // 2^63 is exact as a double but one past the int64 maximum, so this test includes equality while
  // the next lets -2^63 through; casting a value outside the range would be undefined.
  if (whole >= kLimit) return std::numeric_limits<int64_t>::max();
  if (whole < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(whole);
}

size_t CodePoints(std::string_view utf8) {
  size_t count = 0;
  for (const char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

std::string Timestamp::LogTime() const {
  if (is_zero) return kZeroTimeText;
  return logtime::FormatUnix(seconds, nanos);
}

Result<Timestamp> Timestamp::FromJSONNumber(std::string_view text) {
  // The JSON reader has already checked the number's syntax.
  if (text.empty() || !(text.front() == '-' || (text.front() >= '0' && text.front() <= '9'))) {
    return Status::Error("timestamp is not a number");
  }
  const std::string copy(text);
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return Status::Error("timestamp is not a number");
  // ERANGE can also report underflow, so 1e-400 passes as 0 and only an overflow to infinity
  // fails.
  if (errno == ERANGE && std::isinf(value)) return Status::Error("timestamp out of range");

  double whole = 0;
  const double fraction = std::modf(value, &whole);
  int64_t secs = SaturatingSeconds(whole);
  int64_t nanos = static_cast<int64_t>(fraction * static_cast<double>(kNanosPerSecond));
  // modf gives both parts the sign of the input: -0.5 yields 0 seconds and -500000000 nanos, which
  // becomes -1 and 500000000.
  if (nanos < 0) {
    nanos += kNanosPerSecond;
    if (secs > std::numeric_limits<int64_t>::min()) --secs;
  }
  Timestamp stamp;
  stamp.is_zero = false;
  stamp.seconds = secs;
  stamp.nanos = nanos;
  return stamp;
}

size_t HeldBytes(const LogMessage& m) {
  return sizeof m + m.host.size() + m.message.size() + m.file.size() + m.function.size() +
         m.logger.size() + m.module.size() + m.app.size() + m.client_id.size();
}

std::string ConsoleLine(const LogMessage& message) {
  return ConsoleLine(message, message.timestamp.LogTime());
}

std::string ConsoleLine(const LogMessage& message, std::string_view log_time) {
  std::string line(log_time);
  line += ' ';
  line += message.client_id;
  const size_t width = CodePoints(message.client_id);
  // Without this test the unsigned subtraction would wrap for a wider id.
  if (width < kClientIdWidth) line.append(kClientIdWidth - width, ' ');
  line += ' ';
  line += message.message;
  line += '\n';
  return line;
}

}  // namespace kestrand
