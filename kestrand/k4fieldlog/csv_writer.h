// CSV output of the match data export and the dump: comma-separated fields,
// each record ended by a line feed alone, written through a 4096-byte buffer
// into a sink. One writer per request; not shared between threads.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace k4fieldlog {

inline constexpr size_t kCsvBufferSize = 4096;

// Whether a field must be enclosed in double quotes: it holds a comma, a
// double quote, a carriage return or a line feed, it begins with a Unicode
// white-space character, or it is exactly "\." (backslash, full stop).
bool CsvFieldNeedsQuotes(std::string_view field);

class CsvWriter {
 public:
  // Receives the buffered text, a full buffer at a time and the rest on Flush.
  using Sink = std::function<void(std::string_view)>;

  explicit CsvWriter(Sink sink);
  // Flushes what is left, so every way out of a handler empties the buffer.
  ~CsvWriter();
  CsvWriter(const CsvWriter&) = delete;
  CsvWriter& operator=(const CsvWriter&) = delete;

  // Writes one record: the fields joined by commas, quoted where needed
  // (inside quotes a double quote is doubled), then "\n".
  void Write(std::span<const std::string> record);
  void Write(std::span<const std::string_view> record);

  // Hands the buffered text to the sink.
  void Flush();
  // Drops the buffered text (nothing of it reaches the sink).
  void Discard() { buffer_.clear(); }

 private:
  void WriteField(std::string_view field);
  void Append(std::string_view text);

  Sink sink_;
  std::string buffer_;  // at most kCsvBufferSize bytes between sink calls
};

}  // namespace k4fieldlog
