// The k4comm table of the field log database: its schema, the statements run
// on it, and the row the receiver inserts for each accepted datagram.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kestrand/k4fieldlog/datagram.h"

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

// Parameters in the order of K4commRow's members (not the table's column order).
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

// One row to insert; members in the insert's parameter order, bound as
// text, text, five integers and a blob. `data` points into the receive
// buffer: bind it before the next receive. An empty payload is bound as an
// empty blob, never NULL.
struct K4commRow {
  std::string timestamp;  // "YYYY-MM-DD HH:MM:SS.mmm", local time of receipt
  std::string dir;        // DirText(Direction)
  int64_t fieldset_id = 0;
  int64_t field_id = 0;
  int64_t match_round = 0;
  int64_t match_instance = 0;
  int64_t match_num = 0;
  std::span<const uint8_t> data;
};

K4commRow MakeK4commRow(const logHeader& header, std::span<const uint8_t> payload,
                        std::string timestamp);

}  // namespace k4fieldlog
