// The match data export (`MatchQuery`: the query form for GET, a CSV of one
// match's status reports otherwise) and the diagnostic dump (`Query`).
//
// The handlers never hold a database statement while they write to the
// client: a MatchRowSource reads every row, finalizes its statement and only
// then do the handlers build and send the CSV. (In the default journal mode a
// reader's lock blocks the receiver's commits, and a slow browser must not
// hold it.) An error reply therefore never carries CSV text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrand/http/handler.h"
#include "kestrand/k4fieldlog/form_values.h"
#include "kestrand/k4fieldlog/template_set.h"

namespace k4fieldlog {

// One match: round, instance and number as the form gives them.
struct MatchID {
  uint64_t round = 0;
  uint64_t instance = 0;
  uint64_t num = 0;
  bool operator==(const MatchID&) const = default;
};

// The first values of "matchRound", "matchInstance" and "matchNum", each an
// unsigned decimal; nothing when any is absent, empty or not digits.
std::optional<MatchID> ReadMatchID(const FormValues& form);

// "Match%d-%d-%d.csv"
std::string ExportFileName(const MatchID& match);
// "inline; filename=\"Match1-2-3.csv\""
std::string ExportContentDisposition(const MatchID& match);

// What stops a match from being bound as the export statement's 64-bit signed
// parameters (a number of 2^63 or more), or nothing when it can be.
std::optional<std::string> CheckBindable(const MatchID& match);

// How reading rows failed, for the reply's wording.
enum class ReadFailure {
  kNone,
  kQuery,  // preparing, binding or the first step: "Query error: %s"
  kScan,   // reading a row's columns: "Scan error: %s"
  kRow,    // a later step of the iteration: "Row error: %s"
};

// A stored status report of kExportStatement.
struct ExportRow {
  std::string timestamp;  // the DATETIME column's text
  std::vector<uint8_t> data;
};

struct ExportRows {
  std::vector<ExportRow> rows;  // in the order the database yields them
  ReadFailure failure = ReadFailure::kNone;
  std::string error;  // the database's error text when failure != kNone
};

// A stored row of kDumpStatement.
struct DumpRow {
  std::string timestamp;
  std::string dir;
  std::vector<uint8_t> data;
};

struct DumpRows {
  std::vector<DumpRow> rows;
  bool failed = false;
  std::string error;  // statement, row or iteration failure, with what failed
};

// Reads stored rows for the handlers; implemented over the field log
// database's reader pool. Called on request threads, several at once.
class MatchRowSource {
 public:
  virtual ~MatchRowSource() = default;
  // Runs kExportStatement with the three numbers (each below 2^63).
  virtual ExportRows ReadExportRows(const MatchID& match) = 0;
  // Runs kDumpStatement.
  virtual DumpRows ReadDumpRows() = 0;
};

// GET: the query form page. Any other method: the CSV export of the match
// named by the form ("Invalid parameter" 400 when it names none), with
// Content-Type "application/csv" and the Content-Disposition of the file
// name; a reading failure answers 500 with the failure's wording.
void MatchQuery(http::ResponseWriter& response, const http::Request& request,
                const TemplateSet& templates, MatchRowSource& rows);

// The dump of match 1-1-1, any method: hexadecimal data, or the labelled text
// of "R" rows when the URL query's first "decode" value is not empty.
// A reading failure is logged and answered 500 with its text; the server
// keeps running.
void Query(http::ResponseWriter& response, const http::Request& request, MatchRowSource& rows);

}  // namespace k4fieldlog
