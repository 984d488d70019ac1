// Field datagrams for load and fault tests: each payload follows from the
// datagram's header, so a stored k4comm row can be checked whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrand/base/status.h"
#include "kestrand/k4fieldlog/k4comm.h"

namespace loadkit {

// Direction codes sent: status reports and another kind of message.
inline constexpr char kReportDir = 'R';
inline constexpr char kOtherDir = 'T';
// Payload sizes: a whole status record, and a short other message.
inline constexpr size_t kReportPayloadBytes = 122;
inline constexpr size_t kOtherPayloadBytes = 30;

// What a field datagram says about itself.
struct FieldHeader {
  uint8_t field_set = 0;
  uint8_t field = 0;
  uint8_t match_round = 1;
  uint8_t match_instance = 1;
  uint16_t match_num = 1;
  char dir = kReportDir;
};

// The datagram: header with the right magic, and the payload that follows
// from it (kReportPayloadBytes for "R", kOtherPayloadBytes otherwise).
std::string FieldDatagram(const FieldHeader& header);

// One row of the `k4comm` table, every column as stored, with SQLite's type
// names of the timestamp and data columns.
struct K4Row : k4fieldlog::K4commRowOf<std::string> {
  std::string timestamp_type;
  std::string data_type;
};

// Checks that `row` is what FieldDatagram stored for its own header, with a
// well-formed timestamp; on failure, what is wrong.
kestrand::Status CheckK4Row(const K4Row& row);

// True when `text` is "YYYY-MM-DD HH:MM:SS.mmm" naming a real time.
bool IsStoredTime(const std::string& text);

}  // namespace loadkit
