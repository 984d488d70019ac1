/*
 * Checks the path from raw bytes to a stored row: header decoding, the accept or drop decision,
 * the direction text, the message texts and the row built from an accepted datagram. MakeDatagram
 * builds the inputs from a set of header parts and a payload, and a test overrides just the parts
 * it is about. Expected texts are mostly spelled out as literals, so a changed constant or
 * encoding shows up here.
 */
#include "kestrand/k4fieldlog/datagram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrand/k4fieldlog/k4comm.h"
#include "kestrand/k4fieldlog/testing/datagrams.h"

namespace k4fieldlog {
namespace {

using testkit::DatagramParts;
using testkit::MakeDatagram;

TEST(DecodeLogHeader, ReadsEachFieldLittleEndianAtItsOffset) {
  // The header values differ from one another, so a field read at a neighbour's offset fails. The
  // thirteenth byte, 99, lies past the header and must have no effect.
  const std::vector<uint8_t> bytes = {0xAA, 0x55, 'K', '4', 12, 'T', 1, 2, 3, 4, 0x34, 0x12, 99};
  const logHeader h = DecodeLogHeader(bytes);
  EXPECT_EQ(h.Magic, kLogMagic);
  EXPECT_EQ(h.HeaderLen, 12);
  EXPECT_EQ(h.Direction, 'T');
  EXPECT_EQ(h.FieldSetID, 1);
  EXPECT_EQ(h.FieldID, 2);
  EXPECT_EQ(h.MatchRound, 3);
  EXPECT_EQ(h.MatchInstance, 4);
  EXPECT_EQ(h.MatchNum, 4660);
}

TEST(DecodeLogHeader, FewerThanTwelveBytesGiveAnAllZeroHeader) {
  // One byte short, with a correct magic: not even the magic may be copied, since ParseDatagram
  // relies on the zero header to drop short input.
  const std::vector<uint8_t> eleven = {0xAA, 0x55, 'K', '4', 12, 'R', 1, 2, 3, 4, 5};
  EXPECT_EQ(DecodeLogHeader(eleven), logHeader{});
  EXPECT_EQ(DecodeLogHeader({}), logHeader{});
}

TEST(ParseDatagram, DecidesAndSlicesThePayload) {
  const std::vector<uint8_t> thirty(30, 0x5A);
  struct Case {
    const char* name;
    std::vector<uint8_t> received;
    bool accepted;
    std::string_view drop_line;
    size_t payload_offset;  // when accepted
  };
  auto with_magic = [](std::vector<uint8_t> magic) {
    std::vector<uint8_t> d = MakeDatagram({}, {1, 2, 3});
    // Overwrites the first four bytes only, so the magic is the sole reason for a drop.
    std::copy(magic.begin(), magic.end(), d.begin());
    return d;
  };
  // Sets the HeaderLen byte apart from the real layout. With 8 payload bytes the datagram is 12 +
  // 8 = 20 long, so 20 is the largest value accepted and 21 the first one dropped.
  auto with_header_len = [](uint8_t len, size_t payload) {
    DatagramParts parts;
    parts.header_len = len;
    return MakeDatagram(parts, std::vector<uint8_t>(payload, 7));
  };
  const Case cases[] = {
      {"five bytes", {0xAA, 0x55, 'K', '4', 12}, false, kBadMagicLine, 0},
      {"empty", {}, false, kBadMagicLine, 0},
      {"wrong magic byte 0", with_magic({0xAB, 0x55, 'K', '4'}), false, kBadMagicLine, 0},
      {"lower-case k", with_magic({0xAA, 0x55, 'k', '4'}), false, kBadMagicLine, 0},
      {"thirty payload bytes", MakeDatagram({}, thirty), true, {}, 12},
      {"header only", MakeDatagram({}, {}), true, {}, 12},
      {"HeaderLen equal to length", with_header_len(20, 8), true, {}, 20},
      {"HeaderLen 0: header is payload", with_header_len(0, 5), true, {}, 0},
      {"HeaderLen inside header", with_header_len(4, 0), true, {}, 4},
      {"HeaderLen one past the end", with_header_len(21, 8), false, kBadHeaderLenLine, 0},
      {"HeaderLen 255, short datagram", with_header_len(255, 0), false, kBadHeaderLenLine, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedDatagram d = ParseDatagram(c.received);
    EXPECT_EQ(d.accepted, c.accepted);
    // An accepted datagram leaves drop at its zero value, which equals kBadMagic, so the reason
    // may be looked up only after a drop.
    EXPECT_EQ(d.accepted ? std::string_view() : ConsoleText(d.drop), c.drop_line);
    if (c.accepted) {
      // Comparing addresses proves that the payload points into the received bytes. It also holds
      // for an empty payload, whose pointer is the end of the datagram.
      EXPECT_EQ(d.payload.data(), c.received.data() + c.payload_offset);
      EXPECT_EQ(d.payload.size(), c.received.size() - c.payload_offset);
    }
  }
}

TEST(DirText, IsTheCodeAsOneUTF8Character) {
  const struct {
    uint8_t code;
    std::string text;
  } cases[] = {
      {'R', "R"},        {'T', "T"},        {0, std::string(1, '\0')}, {127, "\x7F"},
      {128, "\xC2\x80"}, {200, "\xC3\x88"}, {255, "\xC3\xBF"},
  };
  // The codes 127 and 128 sit on either side of the step from one byte to two. Code 0 needs the
  // sized string constructor, as a plain literal would end at the NUL and compare as empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(DirText(c.code), c.text);
  }
}

TEST(ConsoleLines, MatchTheReceiverMessages) {
  EXPECT_EQ(kBadMagicLine, "err: bad magic\n");
  const struct {
    DropReason reason;
    std::string_view console, metric;
  } drops[] = {
      {DropReason::kBadMagic, "err: bad magic\n", "bad_magic"},
      {DropReason::kBadHeaderLength, "err: bad header length\n", "bad_header_length"},
  };
  for (const auto& d : drops) {
    SCOPED_TRACE(d.metric);
    EXPECT_EQ(ConsoleText(d.reason), d.console);
    EXPECT_EQ(MetricReason(d.reason), d.metric);
  }
  EXPECT_EQ(ReceiveErrorLine("connection refused"), "Error:  connection refused\n");
}

TEST(MakeK4commRow, PutsTheValuesInTheInsertParameterOrder) {
  DatagramParts parts;
  parts.direction = 200;
  parts.field_set_id = 1;
  parts.field_id = 2;
  parts.match_round = 3;
  parts.match_instance = 4;
  parts.match_num = 0x1234;
  // Kept in a variable because the parsed payload is a view into it and is still read when the row
  // is made.
  const std::vector<uint8_t> d = MakeDatagram(parts, {9, 8});
  const ParsedDatagram parsed = ParseDatagram(d);
  ASSERT_TRUE(parsed.accepted);
  const K4commRow row = MakeK4commRow(parsed.header, parsed.payload, "2024-05-06 07:08:09.010");
  EXPECT_EQ(row.timestamp, "2024-05-06 07:08:09.010");
  // Direction 200 is stored as its two-byte UTF-8 text, not as the raw byte C8.
  EXPECT_EQ(row.dir, "\xC3\x88");
  EXPECT_EQ(row.fieldset_id, 1);
  EXPECT_EQ(row.field_id, 2);
  EXPECT_EQ(row.match_round, 3);
  EXPECT_EQ(row.match_instance, 4);
  EXPECT_EQ(row.match_num, 4660);
  EXPECT_EQ(std::vector<uint8_t>(row.data.begin(), row.data.end()), (std::vector<uint8_t>{9, 8}));
}

}  // namespace
}  // namespace k4fieldlog
