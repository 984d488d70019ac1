/*
 * Builds the numbered GELF messages and checks the rows stored for them. ExpectedRow derives the
 * columns from a series and a number; NumberedMessage writes such a row as JSON, and CheckLogRow
 * reads series and number back out of a stored message, derives the row again and compares. Both
 * directions share these helpers, so a changed format changes what is sent and what is expected
 * together. ZeroBomb and MessageBomb compress repetitive data into small datagrams that inflate to
 * large ones.
 */
#include "tests/loadkit/gelf_messages.h"

#include <zlib.h>

#include <charconv>
#include <cstdio>
#include <ctime>

#include "testing/gelf_datagrams.h"

namespace loadkit {
namespace {

// zlib's window bits: 15, plus 16 for a gzip wrapper.
constexpr int kZlibWindowBits = 15;
constexpr int kGzipWindowBits = 15 + 16;
// Timestamps count milliseconds from here; the extra half millisecond keeps
// the truncated milliseconds exact after the float conversion.
constexpr int64_t kEpochSeconds = 1700000000;
// Levels cycle through 0 to 7 as the number grows.
constexpr int kLevels = 8;

// Joins the parts with dashes: "h", "a" and 5 give "h-a-5". CheckLogRow splits the message name at
// these dashes, so a series must not hold one.
std::string Text(std::string_view prefix, std::string_view series, uint64_t n) {
  return std::string(prefix) + "-" + std::string(series) + "-" + std::to_string(n);
}

// "YYYY-MM-DD HH:MM:SS.mmm" in UTC.
std::string UtcLogTime(int64_t seconds, int64_t millis) {
  const time_t t = static_cast<time_t>(seconds);
  tm parts{};
  // Ignores the local time zone of the test process, so the text depends on the arguments alone.
  gmtime_r(&t, &parts);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(millis));
  return text;
}

LogRow ExpectedRow(std::string_view series, uint64_t n, std::string_view message) {
  LogRow row;
  row.timestamp =
      UtcLogTime(kEpochSeconds + static_cast<int64_t>(n / 1000), static_cast<int64_t>(n % 1000));
  row.host = Text("h", series, n);
  row.app = "app-" + std::string(series);
  row.client = Text("c", series, n);
  row.level = static_cast<int64_t>(n % kLevels);
  row.logger = Text("lg", series, n);
  row.function = Text("fn", series, n);
  row.file = Text("f", series, n) + ".py";
  row.line = static_cast<int64_t>(n);
  row.message = std::string(message);
  return row;
}

// The short message: its name, a space, then filler letters that follow
// from the position, to `size` bytes in all.
std::string ShortMessage(std::string_view series, uint64_t n, size_t size) {
  // The name stays whole even when `size` is smaller. "m-a-5 " has 6 bytes, so its first filler
  // letter is 'a' + 6 = 'g'.
  std::string text = Text("m", series, n) + " ";
  while (text.size() < size) text += static_cast<char>('a' + text.size() % 26);
  return text;
}

// Values go in unescaped, which works while the series has only letters and digits. The 5 after
// the milliseconds is the extra half millisecond: n = 1234 ends in ".2345".
std::string Json(const LogRow& row, std::string_view series, uint64_t n) {
  char timestamp[48];
  std::snprintf(timestamp, sizeof timestamp, "%lld.%03u5",
                static_cast<long long>(kEpochSeconds + static_cast<int64_t>(n / 1000)),
                static_cast<unsigned>(n % 1000));
  return R"({"version":"1.1","host":")" + row.host + R"(","short_message":")" + row.message +
         R"(","timestamp":)" + timestamp + R"(,"level":)" + std::to_string(row.level) +
         R"(,"_file":")" + row.file + R"(","_func":")" + row.function + R"(","_line":)" +
         std::to_string(row.line) + R"(,"_logger_name":")" + row.logger + R"(","_module":"mod-)" +
         std::string(series) + R"(","_app":")" + row.app + R"(","_clientID":")" + row.client +
         R"("})";
}

std::string Deflate(std::string_view data, Compression kind, int level) {
  return testlib::Compress(data, kind == Compression::kGzip ? kGzipWindowBits : kZlibWindowBits,
                           level);
}

}  // namespace

std::string NumberedMessage(std::string_view series, uint64_t n, size_t size) {
  const LogRow row = ExpectedRow(series, n, Text("m", series, n));
  // Measures the JSON with the bare name, then lengthens the message by what is missing: bare 250
  // and size 300 add 50 bytes, the space included. A size at or below bare adds just the space.
  const size_t bare = Json(row, series, n).size();
  const size_t message_size = row.message.size() + (size > bare ? size - bare : 0);
  return Json(ExpectedRow(series, n, ShortMessage(series, n, message_size)), series, n);
}

kestrand::Result<NumberedRow> CheckLogRow(const LogRow& row) {
  using kestrand::Status;
  // "m-<series>-<n> filler"
  const size_t dash = row.message.find('-', 2);
  const size_t space = row.message.find(' ');
  // In "m-a-5 ghi" the dash is at 3 and the space at 5, so the series is "a" and the number "5". A
  // space before the dash means there is no number part.
  if (!row.message.starts_with("m-") || dash == std::string::npos || space == std::string::npos ||
      space < dash) {
    return Status::Error("message \"" + row.message.substr(0, 60) + "\" is not a numbered one");
  }
  NumberedRow numbered;
  numbered.series = row.message.substr(2, dash - 2);
  const char* first = row.message.data() + dash + 1;
  const char* last = row.message.data() + space;
  // Parsing must stop exactly at the space, so "12x" is refused. An empty or overflowing number
  // leaves n at 0 and fails the comparison below.
  if (std::from_chars(first, last, numbered.n).ptr != last) {
    return Status::Error("message \"" + row.message.substr(0, 60) + "\" has no number");
  }
  // The row does not say what size was asked for, so the filler is made to the stored message's
  // own length.
  const LogRow want = ExpectedRow(numbered.series, numbered.n,
                                  ShortMessage(numbered.series, numbered.n, row.message.size()));
  const struct {
    const char* column;
    std::string got;
    std::string expected;
  } columns[] = {
      {"timestamp", row.timestamp, want.timestamp},
      {"host", row.host, want.host},
      {"app", row.app, want.app},
      {"client", row.client, want.client},
      {"level", std::to_string(row.level), std::to_string(want.level)},
      {"logger", row.logger, want.logger},
      {"function", row.function, want.function},
      {"file", row.file, want.file},
      {"line", std::to_string(row.line), std::to_string(want.line)},
      {"message", row.message, want.message},
  };
  // Reports the first differing column in table order, with both values cut to 80 bytes because
  // messages can be huge.
  for (const auto& c : columns) {
    if (c.got != c.expected) {
      return Status::Error("row " + Text("m", numbered.series, numbered.n) + ": " + c.column +
                           " is \"" + c.got.substr(0, 80) + "\", expected \"" +
                           c.expected.substr(0, 80) + "\"");
    }
  }
  return numbered;
}

std::string ZeroBomb(size_t inflated_bytes, Compression kind) {
  return Deflate(std::string(inflated_bytes, '\0'), kind, Z_BEST_COMPRESSION);
}

std::string MessageBomb(std::string_view series, uint64_t n, size_t message_bytes) {
  // NumberedMessage's size covers the whole JSON text, so 400 bytes are allowed for the other
  // fields. The message length comes out close to `message_bytes`, not exact.
  const std::string json = NumberedMessage(series, n, message_bytes + 400);
  return Deflate(json, Compression::kGzip, Z_BEST_COMPRESSION);
}

}  // namespace loadkit
