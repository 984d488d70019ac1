// The stored rows the match data export and the dump read, and the source
// they read them from (DatabaseRowSource over the field log database, or a
// stand-in in tests): what the match pages need of the field log's rows
// without its handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kestrand/base/status.h"
#include "kestrand/k4fieldlog/match_key.h"

namespace k4fieldlog {

// A stored status report of kExportStatement.
struct ExportRow {
  std::string timestamp;  // the DATETIME column's text
  std::vector<uint8_t> data;
};

// A stored row of kDumpStatement.
struct DumpRow {
  std::string timestamp;
  std::string dir;
  std::vector<uint8_t> data;
};

// Receive the rows read so far, in the order the database yields them.
using ExportChunk = std::function<void(std::span<const ExportRow>)>;
using DumpChunk = std::function<void(std::span<const DumpRow>)>;

// Reads stored rows for the handlers; implemented over the field log
// database's reader pool. Called on request threads, several at once.
//
// Rows arrive in chunks, and a chunk is handed over only once the statement
// that read it has let go of the database: the handler may then take as
// long as its client needs without holding the read lock. A failure ends
// the read; the chunks before it have been handed over. A failed read's
// kind says where it stopped (ErrorKind::kQuery, kScan or kRow: the export
// answers "Query error: %s", "Scan error: %s" or "Row error: %s"), and its
// text is the database's, with what failed.
class MatchRowSource {
 public:
  virtual ~MatchRowSource() = default;
  // The rows of kExportStatement for the match.
  virtual kestrand::Status ReadExportRows(const MatchKey& match, const ExportChunk& chunk) = 0;
  // The rows of kDumpStatement.
  virtual kestrand::Status ReadDumpRows(const DumpChunk& chunk) = 0;
};

}  // namespace k4fieldlog
