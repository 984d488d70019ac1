// The CSV writer, round trip: records written through the 4096-byte buffer
// and read back by a strict reader give the same fields.
//
// Input: pieces (see fuzz_input.h), each one field; a piece whose header
// carries the mark ends its record (so every record has a field).
//
// Properties: nothing crashes; the text reads back field for field; the sink
// gets full buffers and then one rest; a field needing no quotes is written
// as it is, and one needing them is quoted with its quotes doubled (the
// whole text equals one built here).
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/strict_csv.h"
#include "kestrand/k4fieldlog/csv_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<fuzzing::CsvRecord> records;
  fuzzing::Pieces input(data, size);
  bool open = false;
  while (!input.empty()) {
    bool last = false;
    const std::string_view field = input.Next(&last);
    if (!open) records.emplace_back();
    records.back().emplace_back(field);
    open = !last;
  }

  std::string text;
  std::vector<size_t> sink_sizes;
  {
    k4fieldlog::CsvWriter writer([&](std::string_view chunk) {
      sink_sizes.push_back(chunk.size());
      text.append(chunk);
    });
    // Both overloads, in turn.
    for (size_t r = 0; r < records.size(); ++r) {
      if (r % 2 == 0) {
        writer.Write(records[r]);
      } else {
        const std::vector<std::string_view> views(records[r].begin(), records[r].end());
        writer.Write(views);
      }
    }
  }  // the destructor flushes the rest

  for (size_t i = 0; i < sink_sizes.size(); ++i) {
    const bool last = i + 1 == sink_sizes.size();
    FUZZ_CHECK(last ? sink_sizes[i] > 0 && sink_sizes[i] <= k4fieldlog::kCsvBufferSize
                    : sink_sizes[i] == k4fieldlog::kCsvBufferSize,
               "sink call %zu of %zu bytes", i, sink_sizes[i]);
  }
  std::string error;
  const auto read = fuzzing::ReadStrictCsv(text, error);
  FUZZ_CHECK(read.has_value(), "%s", error.c_str());
  FUZZ_CHECK(*read == records, "read back %zu records of %zu", read->size(), records.size());

  // The text, built here field by field: a field needing no quotes must
  // appear exactly as it is, one needing them enclosed with its quotes
  // doubled. The reader above cannot tell a bare field from a needlessly
  // quoted one; this can.
  std::string expected;
  for (const fuzzing::CsvRecord& record : records) {
    for (size_t f = 0; f < record.size(); ++f) {
      const std::string& field = record[f];
      if (f > 0) expected += ',';
      if (!k4fieldlog::CsvFieldNeedsQuotes(field)) {
        FUZZ_CHECK(field.find_first_of(",\"\r\n") == std::string::npos && field != "\\." &&
                       !field.starts_with(' ') && !field.starts_with('\t'),
                   "a field that needs quotes was left bare");
        expected += field;
        continue;
      }
      expected += '"';
      for (const char c : field) expected += c == '"' ? std::string("\"\"") : std::string(1, c);
      expected += '"';
    }
    expected += '\n';
  }
  FUZZ_CHECK(text == expected, "written %zu bytes, built here %zu", text.size(), expected.size());
  return 0;
}
