// Builders of field datagrams and encoded status reports for tests.
#pragma once

#include <cstdint>
#include <vector>

#include "k4field/k4field.h"

namespace k4fieldlog::testkit {

// The 122-byte encoding of `status`, written field by field.
std::vector<uint8_t> EncodeReport(const k4field::SystemStatus& status);

struct DatagramParts {
  uint8_t header_len = 12;
  uint8_t direction = 'R';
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

}  // namespace k4fieldlog::testkit
