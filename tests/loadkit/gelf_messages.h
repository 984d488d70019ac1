// GELF datagrams for load and fault tests: numbered messages whose every
// stored column follows from their series and number (so a stored row can be
// checked whole), their compressed and chunked forms, and hostile forms:
// half-finished chunk sets and compression bombs. The plain compressed and
// chunked forms come from testing/gelf_datagrams.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kestrand/applog/log_table.h"
#include "kestrand/base/status.h"

namespace loadkit {

enum class Compression { kGzip, kZlib };

// The largest payload of one UDP datagram over IPv4.
inline constexpr size_t kMaxUdpPayload = 65507;
// GELF chunk header: magic 0x1e 0x0f, 8-byte id, sequence number, count.
inline constexpr size_t kGelfChunkHeaderBytes = 12;

// A GELF JSON message numbered `n` in `series` (letters and digits only),
// padded to about `size` bytes.
std::string NumberedMessage(std::string_view series, uint64_t n, size_t size = 300);

// One row of the `logs` table, every column as stored (its rowid unread).
using LogRow = kestrand::StoredLogRow;

// The series and number of a whole row.
struct NumberedRow {
  std::string series;
  uint64_t n = 0;
};

// Checks that `row` holds exactly what NumberedMessage(series, n) stores
// when the server runs with TZ=UTC; on failure, what differs.
kestrand::Result<NumberedRow> CheckLogRow(const LogRow& row);

// A compressed datagram that inflates to `inflated_bytes` zero bytes: far
// over the server's message limit for a few kilobytes on the wire.
std::string ZeroBomb(size_t inflated_bytes, Compression kind);

// A gzip datagram holding a valid message whose short_message is
// `message_bytes` long: a message just under the limit costs the server its
// whole size for a few kilobytes on the wire.
std::string MessageBomb(std::string_view series, uint64_t n, size_t message_bytes);

}  // namespace loadkit
