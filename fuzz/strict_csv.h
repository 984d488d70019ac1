// A strict reader of the CSV the export writes, written apart from the
// writer to check it: records end with a line feed alone; a quoted field
// holds doubled quotes only and is followed by a comma or the line feed; an
// unquoted field holds no quote and no carriage return.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

using CsvRecord = std::vector<std::string>;

// The records of `text`, or nothing (with the reason in `error`) when the
// text breaks a rule.
inline std::optional<std::vector<CsvRecord>> ReadStrictCsv(std::string_view text,
                                                           std::string& error) {
  std::vector<CsvRecord> records;
  CsvRecord record;
  size_t i = 0;
  while (i < text.size()) {
    std::string field;
    if (text[i] == '"') {
      ++i;
      for (;;) {
        if (i >= text.size()) {
          error = "quoted field not closed";
          return std::nullopt;
        }
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
      if (i >= text.size() || (text[i] != ',' && text[i] != '\n')) {
        error = "text after a closing quote at byte " + std::to_string(i);
        return std::nullopt;
      }
    } else {
      const size_t end = text.find_first_of(",\n", i);
      if (end == std::string_view::npos) {
        error = "last record without its line feed";
        return std::nullopt;
      }
      field = text.substr(i, end - i);
      if (field.find_first_of("\"\r") != std::string::npos) {
        error = "quote or carriage return in an unquoted field at byte " + std::to_string(i);
        return std::nullopt;
      }
      i = end;
    }
    record.push_back(std::move(field));
    if (text[i++] == '\n') {
      records.push_back(std::move(record));
      record.clear();
    }
  }
  if (!record.empty()) {
    error = "last record without its line feed";
    return std::nullopt;
  }
  return records;
}

}  // namespace fuzzing
