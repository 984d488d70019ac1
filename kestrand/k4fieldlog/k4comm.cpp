#include "kestrand/k4fieldlog/k4comm.h"

#include <utility>

namespace k4fieldlog {

K4commRow MakeK4commRow(const logHeader& header, std::span<const uint8_t> payload,
                        std::string timestamp) {
  K4commRow row;
  row.timestamp = std::move(timestamp);
  row.dir = DirText(header.Direction);
  row.fieldset_id = header.FieldSetID;
  row.field_id = header.FieldID;
  row.match_round = header.MatchRound;
  row.match_instance = header.MatchInstance;
  row.match_num = header.MatchNum;
  row.data = payload;
  return row;
}

}  // namespace k4fieldlog
