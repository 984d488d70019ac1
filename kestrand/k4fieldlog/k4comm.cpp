/*
 * Turns a datagram's header and payload into a k4comm row and binds that row to the insert. A row
 * starts as a view of the receive buffer; it is bound straight away, or goes through OwnRow first
 * to get bytes of its own. Both BindInsert overloads reduce the payload to a string_view and share
 * BindRow, so the two row types bind alike.
 */
#include "kestrand/k4fieldlog/k4comm.h"

#include <utility>

#include "kestrand/db/statement.h"

namespace k4fieldlog {
namespace {

// Copies nothing: the result is valid only as long as the span's bytes.
std::string_view AsBytes(std::span<const uint8_t> data) {
  return std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
}

template <typename Data>
kestrand::Status BindRow(db::Statement& s, const K4commRowOf<Data>& row, std::string_view data) {
  // All eight binds run, left to right, before a status is looked at, so the loop returns the
  // failure with the lowest parameter number.
  const kestrand::Status results[] = {
      s.BindText(1, row.timestamp),    s.BindText(2, row.dir),
      s.BindInt64(3, row.fieldset_id), s.BindInt64(4, row.field_id),
      s.BindInt64(5, row.match_round), s.BindInt64(6, row.match_instance),
      s.BindInt64(7, row.match_num),   s.BindBlob(8, data),  // empty: an empty blob
  };
  for (const kestrand::Status& status : results) {
    if (!status.ok()) return status;
  }
  return kestrand::Status();
}

}  // namespace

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

OwnedK4commRow OwnRow(K4commRow&& row) {
  return OwnedK4commRow{std::move(row.timestamp),
                        std::move(row.dir),
                        row.fieldset_id,
                        row.field_id,
                        row.match_round,
                        row.match_instance,
                        row.match_num,
                        std::string(row.data.begin(), row.data.end())};
}

kestrand::Status BindInsert(db::Statement& insert, const K4commRow& row) {
  return BindRow(insert, row, AsBytes(row.data));
}

kestrand::Status BindInsert(db::Statement& insert, const OwnedK4commRow& row) {
  return BindRow(insert, row, row.data);
}

}  // namespace k4fieldlog
