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

namespace k4fieldlog {

// One match: round, instance and number as the form gives them.
struct MatchID {
  uint64_t round = 0;
  uint64_t instance = 0;
  uint64_t num = 0;
  bool operator==(const MatchID&) const = default;
};

// How reading rows failed, for the reply's wording.
enum class ReadFailure {
  kNone,
  kQuery,  // preparing, binding or the first step: "Query error: %s"
  kScan,   // reading a row's columns: "Scan error: %s"
  kRow,    // a later step of the iteration: "Row error: %s"
};

// How a read ended.
struct ReadResult {
  ReadFailure failure = ReadFailure::kNone;
  std::string error;  // the database's error text, with what failed, when failure != kNone
};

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
// the read; the chunks before it have been handed over.
class MatchRowSource {
 public:
  virtual ~MatchRowSource() = default;
  // The rows of kExportStatement for the three numbers (each below 2^63).
  virtual ReadResult ReadExportRows(const MatchID& match, const ExportChunk& chunk) = 0;
  // The rows of kDumpStatement.
  virtual ReadResult ReadDumpRows(const DumpChunk& chunk) = 0;
};

}  // namespace k4fieldlog
