/*
 * Turns received bytes into a header and a payload view, or a reason to drop them, and supplies
 * the texts for drops and receive errors. ParseDatagram decodes first and judges afterwards. A
 * datagram too short for a header decodes to all zeros and so fails the magic check, with no
 * length test of its own.
 */
#include "kestrand/k4fieldlog/datagram.h"

#include <algorithm>

namespace k4fieldlog {
namespace {

constexpr std::string_view kBadMagicMetric = "bad_magic";
constexpr std::string_view kBadHeaderLengthMetric = "bad_header_length";

}  // namespace

logHeader DecodeLogHeader(std::span<const uint8_t> received) {
  logHeader h;
  if (received.size() < kLogHeaderSize) return h;
  std::copy_n(received.begin(), h.Magic.size(), h.Magic.begin());
  h.HeaderLen = received[kHeaderLenOffset];
  h.Direction = received[kDirectionOffset];
  h.FieldSetID = received[kFieldSetIDOffset];
  h.FieldID = received[kFieldIDOffset];
  h.MatchRound = received[kMatchRoundOffset];
  h.MatchInstance = received[kMatchInstanceOffset];
  // The low byte comes first: 0x34, 0x12 gives 0x1234, which is 4660.
  h.MatchNum =
      static_cast<uint16_t>(received[kMatchNumOffset] | (received[kMatchNumOffset + 1] << 8));
  return h;
}

std::string_view ConsoleText(DropReason reason) {
  switch (reason) {
    case DropReason::kBadMagic:
      return kBadMagicLine;
    case DropReason::kBadHeaderLength:
      return kBadHeaderLenLine;
  }
  // Reached only by a value outside the enumerators; a new reason needs a case here and in
  // MetricReason.
  return {};
}

std::string_view MetricReason(DropReason reason) {
  switch (reason) {
    case DropReason::kBadMagic:
      return kBadMagicMetric;
    case DropReason::kBadHeaderLength:
      return kBadHeaderLengthMetric;
  }
  return {};
}

std::string ReceiveErrorLine(std::string_view error_text) {
  std::string line = "Error:  ";
  line += error_text;
  line += '\n';
  return line;
}

ParsedDatagram ParseDatagram(std::span<const uint8_t> received) {
  ParsedDatagram d;
  d.header = DecodeLogHeader(received);
  if (d.header.Magic != kLogMagic) {
    d.drop = DropReason::kBadMagic;
    return d;
  }
  // Equality passes and gives an empty payload. Without this check subspan would get an offset
  // past the end, which is undefined behaviour.
  if (d.header.HeaderLen > received.size()) {
    d.drop = DropReason::kBadHeaderLength;
    return d;
  }
  d.accepted = true;
  // A view, not a copy: it holds only as long as the caller's bytes do.
  d.payload = received.subspan(d.header.HeaderLen);
  return d;
}

std::string DirText(uint8_t direction) {
  constexpr uint8_t kFirstTwoByteCode = 0x80;
  if (direction < kFirstTwoByteCode) return std::string(1, static_cast<char>(direction));
  // U+0080..U+00FF: 110000xx 10xxxxxx.
  const char two[2] = {static_cast<char>(0xC0 | (direction >> 6)),
                       static_cast<char>(0x80 | (direction & 0x3F))};
  return std::string(two, 2);
}

}  // namespace k4fieldlog
