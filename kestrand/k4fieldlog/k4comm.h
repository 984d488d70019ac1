// The k4comm table of the field log database: its schema, the statements run
// on it, and its row: the one shape the intake forms, the receiver's batch
// keeps and binds, the match directory records, and tests read back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/k4fieldlog/datagram.h"
#include "kestrand/k4fieldlog/field_key.h"

namespace db {
class Statement;
}  // namespace db

namespace k4fieldlog {

// Run once at start-up; existing rows are kept. No key and no index, so rows
// come back in the order they were inserted.
inline constexpr std::string_view k4Schema =
    "CREATE TABLE IF NOT EXISTS k4comm (\n"
    "timestamp DATETIME NOT NULL,\n"
    "fieldset_id INTEGER NOT NULL,\n"
    "field_id INTEGER NOT NULL,\n"
    "match_round INTEGER NOT NULL,\n"
    "match_instance INTEGER NOT NULL,\n"
    "match_num INTEGER NOT NULL,\n"
    "dir TEXT NOT NULL,\n"
    "data BLOB NOT NULL\n"
    ");";

// Parameters in the order of K4commRowOf's members (not the table's column order).
inline constexpr std::string_view kInsertStatement =
    "INSERT INTO k4comm (timestamp, dir, fieldset_id, field_id, match_round, "
    "match_instance, match_num, data) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

// Parameters: match_round, match_instance, match_num (64-bit integers).
inline constexpr std::string_view kExportStatement =
    "SELECT timestamp, data FROM k4comm WHERE match_round = ? AND match_instance = ? "
    "AND match_num = ? AND dir = 'R'";

inline constexpr std::string_view kDumpStatement =
    "SELECT timestamp, dir, data FROM k4comm WHERE match_round = 1 AND match_instance = 1 "
    "AND match_num = 1";

// One k4comm row; members in the insert's parameter order, bound as text,
// text, five integers and a blob. `Data` holds the payload: a view into the
// receive buffer (K4commRow), or a copy where the row outlives that buffer.
// An empty payload is bound as an empty blob, never NULL.
template <typename Data>
struct K4commRowOf {
  std::string timestamp;  // "YYYY-MM-DD HH:MM:SS.mmm", local time of receipt
  std::string dir;        // DirText(Direction)
  int64_t fieldset_id = 0;
  int64_t field_id = 0;
  int64_t match_round = 0;
  int64_t match_instance = 0;
  int64_t match_num = 0;
  Data data{};

  bool is_status_report() const {
    return dir.size() == 1 && static_cast<uint8_t>(dir[0]) == kDirectionStatusReport;
  }
  // Each ID as the header byte it came from.
  FieldKey field_key() const {
    return MakeFieldKey(static_cast<uint8_t>(fieldset_id), static_cast<uint8_t>(field_id));
  }
};

// The row as the intake forms it: `data` points into the receive buffer, so
// bind or copy it before the next receive.
using K4commRow = K4commRowOf<std::span<const uint8_t>>;
// The row with its payload copied: what an open batch keeps until its commit.
using OwnedK4commRow = K4commRowOf<std::string>;

K4commRow MakeK4commRow(const logHeader& header, std::span<const uint8_t> payload,
                        std::string timestamp);

// Takes `row`'s texts and copies its payload.
OwnedK4commRow OwnRow(K4commRow&& row);

// Binds `row` to the parameters of kInsertStatement, in order; the first
// failure.
kestrand::Status BindInsert(db::Statement& insert, const K4commRow& row);
kestrand::Status BindInsert(db::Statement& insert, const OwnedK4commRow& row);

}  // namespace k4fieldlog
