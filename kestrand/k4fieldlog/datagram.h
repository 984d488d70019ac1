// The field communication datagram: a 12-byte little-endian header
// (`logHeader`) and a payload. Decoding is pure; the field intake calls
// ParseDatagram on each received datagram and either forms its row or names
// the reason it is dropped, from which the receiver makes its console line
// and its count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace k4fieldlog {

inline constexpr size_t kLogHeaderSize = 12;
// Longer datagrams are cut to this many bytes by the receive.
inline constexpr size_t kMaxDatagramSize = 2048;
inline constexpr std::array<uint8_t, 4> kLogMagic = {0xAA, 0x55, 'K', '4'};
// Direction code of a field status report, whose payload is a SystemStatus.
inline constexpr uint8_t kDirectionStatusReport = 'R';

// Field offsets within the header (the magic is at 0).
inline constexpr size_t kHeaderLenOffset = 4;
inline constexpr size_t kDirectionOffset = 5;
inline constexpr size_t kFieldSetIDOffset = 6;
inline constexpr size_t kFieldIDOffset = 7;
inline constexpr size_t kMatchRoundOffset = 8;
inline constexpr size_t kMatchInstanceOffset = 9;
inline constexpr size_t kMatchNumOffset = 10;  // two bytes, little-endian

// The datagram header, read field by field at fixed offsets.
struct logHeader {
  std::array<uint8_t, 4> Magic{};
  uint8_t HeaderLen = 0;  // offset of the payload from the datagram start
  uint8_t Direction = 0;  // one-letter kind code; 'R' is a status report
  uint8_t FieldSetID = 0;
  uint8_t FieldID = 0;
  uint8_t MatchRound = 0;
  uint8_t MatchInstance = 0;
  uint16_t MatchNum = 0;
  bool operator==(const logHeader&) const = default;
};

// Reads the header from the first 12 bytes; fewer than 12 give all zero.
logHeader DecodeLogHeader(std::span<const uint8_t> received);

// Why a datagram is dropped.
enum class DropReason : uint8_t {
  kBadMagic,
  kBadHeaderLength,  // a HeaderLen beyond the received bytes leaves no payload to take
};
// Every reason, in the order the metrics list them.
inline constexpr std::array<DropReason, 2> kDropReasons = {DropReason::kBadMagic,
                                                           DropReason::kBadHeaderLength};

// Console lines (standard output, no prefix), each with its line feed.
inline constexpr std::string_view kBadMagicLine = "err: bad magic\n";
inline constexpr std::string_view kBadHeaderLenLine = "err: bad header length\n";

// The console line of a drop: kBadMagicLine or kBadHeaderLenLine.
std::string_view ConsoleText(DropReason reason);
// The drop's `reason` label on the metrics page: "bad_magic", "bad_header_length".
std::string_view MetricReason(DropReason reason);
// "Error:  <text>\n": the receive error line, two spaces after the colon.
std::string ReceiveErrorLine(std::string_view error_text);

// What to do with one received datagram.
struct ParsedDatagram {
  bool accepted = false;
  logHeader header;                  // valid when accepted
  std::span<const uint8_t> payload;  // within `received`, valid when accepted
  DropReason drop{};                 // why, when not accepted
};

// Checks the magic and takes the payload from HeaderLen to the end.
ParsedDatagram ParseDatagram(std::span<const uint8_t> received);

// The direction code as one character in UTF-8: one byte below 128, two
// bytes from 128 to 255 (200 gives C3 88).
std::string DirText(uint8_t direction);

}  // namespace k4fieldlog
