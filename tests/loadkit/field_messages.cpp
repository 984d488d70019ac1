/*
 * Makes field datagrams whose payload is computed from their header, so a stored row can be
 * checked without a record of what was sent. FieldDatagram frames the computed bytes for sending;
 * CheckK4Row rebuilds the header from the row's columns, computes the payload again and compares.
 * Both must go through Payload, or intact rows would be reported as damaged.
 */
#include "tests/loadkit/field_messages.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>

#include "kestrand/k4fieldlog/testing/datagrams.h"

namespace loadkit {
namespace {

std::string Payload(const FieldHeader& h) {
  const size_t size = h.dir == kReportDir ? kReportPayloadBytes : kOtherPayloadBytes;
  std::string payload(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    // Keeps the low byte of the sum: set 1, field 2, match 3 start from 7 + 26 + 3 = 36 plus the
    // direction, and each next byte is 31 higher modulo 256, so shifted data does not match.
    payload[i] = static_cast<char>(h.field_set * 7 + h.field * 13 + h.match_num + i * 31 +
                                   static_cast<uint8_t>(h.dir));
  }
  if (h.dir == kReportDir) {
    // Red 1 carries a team name of the match identity's own: a flood of
    // identities is a flood of team names too.
    char name[16];
    // Round 2, instance 1, match 300 gives "N0201012C", nine characters. Round and instance enter
    // the payload only here.
    std::snprintf(name, sizeof name, "N%02X%02X%04X", h.match_round, h.match_instance, h.match_num);
    const size_t at = k4fieldlog::testkit::ReportTeamNameOffset(0);
    const size_t length = k4field::TeamName().bytes.size();
    // Clears the whole name slot first, or pattern bytes would trail the shorter name. Both
    // replacements keep the payload's length.
    payload.replace(at, length, length, '\0');
    payload.replace(at, std::strlen(name), name);
  }
  return payload;
}

}  // namespace

std::string FieldDatagram(const FieldHeader& header) {
  k4fieldlog::testkit::DatagramParts parts;
  parts.direction = static_cast<uint8_t>(header.dir);
  parts.field_set_id = header.field_set;
  parts.field_id = header.field;
  parts.match_round = header.match_round;
  parts.match_instance = header.match_instance;
  parts.match_num = header.match_num;
  const std::string payload = Payload(header);
  const std::vector<uint8_t> datagram =
      k4fieldlog::testkit::MakeDatagram(parts, std::vector<uint8_t>(payload.begin(), payload.end()));
  return std::string(datagram.begin(), datagram.end());
}

bool IsStoredTime(const std::string& text) {
  static const std::regex kForm(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})");
  if (!std::regex_match(text, kForm)) return false;
  tm parts{};
  const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &parts);
  // The pattern fixes the shape and strptime the ranges, so month 13 fails. Parsing must stop at
  // the four characters of the fraction, such as ".123".
  return end == text.c_str() + text.size() - 4;
}

// Returns the first failure found, prefixed with the row's identity, or a default Status when the
// row matches.
kestrand::Status CheckK4Row(const K4Row& row) {
  using kestrand::Status;
  const std::string where =
      "row of field " + std::to_string(row.fieldset_id) + "-" + std::to_string(row.field_id) +
      " match " + std::to_string(row.match_round) + "-" + std::to_string(row.match_instance) + "-" +
      std::to_string(row.match_num) + " dir \"" + row.dir + "\": ";
  if (row.timestamp_type != "text" || !IsStoredTime(row.timestamp)) {
    return Status::Error(where + "timestamp \"" + row.timestamp + "\" of type " +
                         row.timestamp_type);
  }
  // Must precede the narrowing casts below: a field id of 257 would otherwise become 1 and be
  // checked as another field.
  const auto in_byte = [](int64_t v) { return v >= 0 && v <= 255; };
  if (!in_byte(row.fieldset_id) || !in_byte(row.field_id) || !in_byte(row.match_round) ||
      !in_byte(row.match_instance) || row.match_num < 0 || row.match_num > 65535) {
    return Status::Error(where + "a number out of range");
  }
  // Accepts exactly one character, so an empty dir is refused before dir[0] is read.
  if (row.dir != std::string(1, kReportDir) && row.dir != std::string(1, kOtherDir)) {
    return Status::Error(where + "unexpected dir");
  }
  if (row.data_type != "blob") return Status::Error(where + "data of type " + row.data_type);
  FieldHeader header;
  header.field_set = static_cast<uint8_t>(row.fieldset_id);
  header.field = static_cast<uint8_t>(row.field_id);
  header.match_round = static_cast<uint8_t>(row.match_round);
  header.match_instance = static_cast<uint8_t>(row.match_instance);
  header.match_num = static_cast<uint16_t>(row.match_num);
  header.dir = row.dir[0];
  const std::string want = Payload(header);
  // The message gives both sizes, which tells cut or padded data from altered bytes.
  if (row.data != want) {
    return Status::Error(where + std::to_string(row.data.size()) + " data bytes, expected " +
                         std::to_string(want.size()) +
                         (row.data.size() == want.size() ? " (same size, other bytes)" : ""));
  }
  return Status();
}

}  // namespace loadkit
