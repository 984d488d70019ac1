/*
 * Checks which fields get quoted, the exact bytes of written records and when the writer calls its
 * sink. Sinks append to locals declared outside an inner block. Leaving that block destroys the
 * writer, which hands over its last bytes before the final checks read them.
 */
#include "kestrand/k4fieldlog/csv_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace k4fieldlog {
namespace {

TEST(CsvFieldNeedsQuotes, QuotesOnlyWhatTheRuleNames) {
  const struct {
    std::string field;
    bool quoted;
  } cases[] = {
      {"", false},
      {"plain", false},
      {"a,b", true},
      {"say \"hi\"", true},
      {"a\rb", true},
      {"a\nb", true},
      {" lead", true},
      {"\tlead", true},
      {"\vlead", true},
      {"\xC2\x85lead", true},       // U+0085 NEXT LINE
      {"\xC2\xA0lead", true},       // U+00A0 NO-BREAK SPACE
      {"\xE2\x80\x80lead", true},   // U+2000
      {"\xE2\x80\x8Alead", true},   // U+200A
      {"\xE2\x80\xA8lead", true},   // U+2028
      {"\xE3\x80\x80lead", true},   // U+3000 IDEOGRAPHIC SPACE
      {"\xE2\x80\x8Blead", false},  // U+200B ZERO WIDTH SPACE is not white space
      {"\xC2lead", false},          // ill-formed first byte
      {"trail ", false},
      {"in side", false},
      {"\\.", true},
      {"\\.x", false},
      {"x\\.", false},
      {"\\", false},
      {"'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("field \"" + c.field + "\"");
    EXPECT_EQ(CsvFieldNeedsQuotes(c.field), c.quoted);
  }
}

TEST(CsvWriter, WritesRecordsEndedByLineFeedsWithQuotesDoubled) {
  std::string out;
  {
    CsvWriter csv([&](std::string_view text) { out.append(text); });
    const std::vector<std::string> first = {"a", "", "b,c", "say \"hi\"", "\\.", "x\r\ny"};
    csv.Write(first);
    const std::vector<std::string_view> second = {"", ""};
    csv.Write(second);
    const std::vector<std::string> single_empty = {""};
    csv.Write(single_empty);
  }
  // The second record, two empty fields, gives a lone comma and a line feed. The third, one empty
  // field, gives only a line feed, because empty fields are not quoted.
  EXPECT_EQ(out, "a,,\"b,c\",\"say \"\"hi\"\"\",\"\\.\",\"x\r\ny\"\n,\n\n");
}

TEST(CsvWriter, HandsOnFullBuffersAndTheRestOnFlush) {
  std::vector<size_t> chunks;
  std::string out;
  const std::string field(1000, 'x');
  const std::vector<std::string> record = {field, field, field, field, field};  // 5004 bytes
  {
    CsvWriter csv([&](std::string_view text) {
      chunks.push_back(text.size());
      out.append(text);
    });
    csv.Write(record);
    EXPECT_EQ(chunks, (std::vector<size_t>{kCsvBufferSize}));
    csv.Write(record);
    EXPECT_EQ(chunks, (std::vector<size_t>{kCsvBufferSize, kCsvBufferSize}));
    csv.Flush();
    // Each record is 5 * 1000 characters, 4 commas and a line feed: 5005 bytes. The first leaves
    // 909 buffered, the second makes that 5914, so another 4096 go out and 1818 remain for Flush.
    EXPECT_EQ(chunks, (std::vector<size_t>{kCsvBufferSize, kCsvBufferSize, 2 * 5005 - 2 * 4096}));
    csv.Flush();  // nothing left: no empty write
    EXPECT_EQ(chunks.size(), 3u);
    // Starts from an empty buffer: one full chunk goes out during the call and the other 909 bytes
    // on destruction, which makes five chunks.
    csv.Write(record);
  }
  // Leaving scope flushes the last, partly filled buffer.
  EXPECT_EQ(chunks.size(), 5u);
  EXPECT_EQ(out.size(), 3 * 5005u);
}

}  // namespace
}  // namespace k4fieldlog
