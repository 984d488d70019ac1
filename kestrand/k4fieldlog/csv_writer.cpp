/*
 * Writes records as CSV lines through a buffer of fixed size. Write joins the fields with commas,
 * WriteField quotes those that need it, and everything reaches the sink through Append and Flush.
 * The sink therefore gets pieces of at most kCsvBufferSize bytes that may end in the middle of a
 * field.
 */
#include "kestrand/k4fieldlog/csv_writer.h"

#include <algorithm>
#include <utility>

#include "k4field/json_text.h"

namespace k4fieldlog {
namespace {

// Unicode White_Space property.
bool IsUnicodeSpace(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case U'\u0085':
    case U'\u00A0':
    case U'\u1680':
    case U'\u2028':
    case U'\u2029':
    case U'\u202F':
    case U'\u205F':
    case U'\u3000':
      return true;
    default:
      return c >= U'\u2000' && c <= U'\u200A';
  }
}

}  // namespace

bool CsvFieldNeedsQuotes(std::string_view field) {
  // Also keeps the decoding below from running on no bytes.
  if (field.empty()) return false;
  // A lone "\." ends COPY data in PostgreSQL's CSV format; quote it.
  if (field == "\\.") return true;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  // Only the first character counts; a space further in needs no quotes.
  return IsUnicodeSpace(k4field::DecodeRune(field, 0).rune);
}

CsvWriter::CsvWriter(Sink sink) : sink_(std::move(sink)) { buffer_.reserve(kCsvBufferSize); }

// Hands over the last partial buffer, so whatever the sink writes to must outlive the writer.
CsvWriter::~CsvWriter() { Flush(); }

void CsvWriter::Write(std::span<const std::string> record) {
  for (size_t i = 0; i < record.size(); ++i) {
    if (i > 0) Append(",");
    WriteField(record[i]);
  }
  Append("\n");
}

void CsvWriter::Write(std::span<const std::string_view> record) {
  for (size_t i = 0; i < record.size(); ++i) {
    if (i > 0) Append(",");
    WriteField(record[i]);
  }
  Append("\n");
}

void CsvWriter::Flush() {
  if (buffer_.empty()) return;
  sink_(buffer_);
  buffer_.clear();
}

void CsvWriter::WriteField(std::string_view field) {
  if (!CsvFieldNeedsQuotes(field)) {
    Append(field);
    return;
  }
  Append("\"");
  for (size_t start = 0;;) {
    const size_t quote = field.find('"', start);
    if (quote == std::string_view::npos) {
      Append(field.substr(start));
      break;
    }
    // Copies up to and including the quote, then adds a second one: a"b is written as "a""b".
    Append(field.substr(start, quote + 1 - start));
    Append("\"");
    start = quote + 1;
  }
  Append("\"");
}

void CsvWriter::Append(std::string_view text) {
  while (!text.empty()) {
    const size_t room = kCsvBufferSize - buffer_.size();
    const size_t take = std::min(room, text.size());
    buffer_.append(text.substr(0, take));
    text.remove_prefix(take);
    // Flushing as soon as the buffer is full leaves room for the next round, so the loop always
    // advances.
    if (buffer_.size() == kCsvBufferSize) Flush();
  }
}

}  // namespace k4fieldlog
