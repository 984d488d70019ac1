// The one builder of field datagrams, encoded status reports and sample
// records for tests, benchmarks and fuzz targets. The header is written
// from the facts the server reads it with (datagram.h); the report is
// encoded member by member, independently of the decoder it checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "k4field/k4field.h"
#include "kestrand/k4fieldlog/datagram.h"

namespace k4fieldlog::testkit {

// Where members lie in an encoded report: the offsets EncodeReport writes at.
inline constexpr size_t kReportTeamsOffset = 2;
inline constexpr size_t kTeamNameOffsetInTeam = 18;
inline constexpr size_t kReportMatchTimerOffset = 118;
inline constexpr size_t ReportTeamNameOffset(size_t team) {
  return kReportTeamsOffset + team * k4field::kTeamStatusSize + kTeamNameOffsetInTeam;
}

// The 122-byte encoding of `status`, written field by field.
std::vector<uint8_t> EncodeReport(const k4field::SystemStatus& status);

struct DatagramParts {
  uint8_t header_len = kLogHeaderSize;
  uint8_t direction = kDirectionStatusReport;
  uint8_t field_set_id = 0;
  uint8_t field_id = 0;
  uint8_t match_round = 1;
  uint8_t match_instance = 1;
  uint16_t match_num = 1;
};

// The 12-byte header with the right magic, then `payload`.
std::vector<uint8_t> MakeDatagram(const DatagramParts& parts, const std::vector<uint8_t>& payload);

// A record whose every team differs, with `seed` mixed into each value so two
// seeds differ in every decoded member.
k4field::SystemStatus SampleStatus(uint8_t seed);

// A team name of `text`'s first ten bytes, NUL-padded.
k4field::TeamName Name(const char* text);

// Team 0 with every member set; team 1 with every bit and the largest
// values, a radio type without a name and a name to escape; team 2 with NUL
// bytes around and inside its name and the smallest RSSI; team 3 all zero.
// The reserved byte is set too. Each value shows where it went wrong.
k4field::SystemStatus EveryMemberSet();

}  // namespace k4fieldlog::testkit
