// The form parameters of the match data export, and the request through the
// export and dump handlers over rows held in memory (stored time texts and
// payloads from the input).
//
// Input: 1 byte choosing the method, then pieces (see fuzz_input.h): the
// Content-Type, the body, the URL query, then pairs of a stored time text
// and a payload, one pair per stored row.
//
// Properties: nothing crashes; URL-encoded pairs survive re-encoding; a
// match number is read exactly when it is digits naming a 64-bit number;
// GET gives the form page; any other method gives "Invalid parameter" when a
// match number is missing or bad, "Query error: " beyond the database's
// integers, and otherwise a CSV of the header and one 30-field record per
// row, with the file name of the match; the dump is a CSV of 3-field records.
#include <charconv>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/in_memory_rows.h"
#include "fuzz/strict_csv.h"
#include "kestrand/base/stored_time.h"
#include "kestrand/k4fieldlog/export_record.h"
#include "kestrand/k4fieldlog/k4fieldlog.h"
#include "kestrand/k4fieldlog/testing/recording_response.h"
#include "kestrand/web/form_values.h"

namespace {

// Turns one input into an HTTP request and a list of stored rows, serves the request as the match
// export and then as the dump, and compares each reply with an answer worked out here. The
// Expected functions restate which match numbers are readable, and CheckExport derives from them
// the one reply allowed. The form parsing and number helpers are also checked directly before
// anything is served. The field log and its row source outlive a single input, so each run has to
// replace the rows before serving.
constexpr std::string_view kMethods[] = {"GET", "POST", "PUT", "PATCH", "HEAD", "DELETE"};
// Match numbers are read as unsigned 64-bit values but bound as signed ones, so the upper half of
// the range parses and is still refused by the query.
constexpr uint64_t kLargestBindable = INT64_MAX;
constexpr std::string_view kMatchNames[] = {"matchRound", "matchInstance", "matchNum"};

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Plain char may be signed; without the cast, a byte such as 0xE9 could shift to a negative
    // index into kHex. As unsigned it gives E and 9, written "%E9".
    const auto byte = static_cast<uint8_t>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// The raw text may hold broken escapes, so it is not compared with the encoded text itself. What
// the first parse made of it is encoded cleanly and parsed again, and both parses must agree in
// names, values, order and duplicates.
void CheckReencoding(std::string_view text) {
  const web::FormValues values = web::ParseURLEncoded(text);
  std::string encoded;
  for (const auto& [name, value] : values) {
    // Even a pair with empty name and value writes "=", so the text is empty only before the first
    // pair and no separator gets lost.
    if (!encoded.empty()) encoded += '&';
    encoded += PercentEncode(name) + "=" + PercentEncode(value);
  }
  FUZZ_CHECK(web::ParseURLEncoded(encoded) == values, "re-encoded pairs read differently: %s",
             encoded.c_str());
}

// The match number rule, apart from the code under test.
std::optional<uint64_t> ExpectedNumber(std::string_view text) {
  // Signs, spaces and the empty text fail here, so "+5" is no number, while "007" passes and reads
  // as 7.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still overflow: 18446744073709551615 is read, and 18446744073709551616 gives
  // an out-of-range error and so no number.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Round, instance and number as the form writes them.
struct FormNumbers {
  uint64_t round = 0;
  uint64_t instance = 0;
  uint64_t num = 0;
};

std::optional<FormNumbers> ExpectedMatch(const web::FormValues& form) {
  uint64_t numbers[3] = {};
  for (size_t i = 0; i < 3; ++i) {
    // Only the first value of a repeated name counts, even when a later one would be readable. A
    // missing name leaves this empty, which ExpectedNumber rejects just like an empty value.
    std::string_view first;
    for (const auto& [name, value] : form) {
      if (name == kMatchNames[i]) {
        first = value;
        break;
      }
    }
    const std::optional<uint64_t> number = ExpectedNumber(first);
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  return FormNumbers{numbers[0], numbers[1], numbers[2]};
}

std::vector<fuzzing::CsvRecord> ReadCsv(const std::string& body, size_t rows, size_t fields) {
  std::string error;
  const auto records = fuzzing::ReadStrictCsv(body, error);
  FUZZ_CHECK(records.has_value(), "CSV: %s", error.c_str());
  // The extra record is the header, so an export of no rows still has one record and callers may
  // read records[0].
  FUZZ_CHECK(records->size() == rows + 1, "%zu records for %zu rows", records->size(), rows);
  for (const fuzzing::CsvRecord& record : *records) {
    FUZZ_CHECK(record.size() == fields, "a record of %zu fields", record.size());
  }
  return *records;
}

void CheckExport(const http::Request& request, const fuzzing::ExportRows& rows,
                 const k4fieldlog::testkit::RecordingResponse& response) {
  const std::optional<FormNumbers> match = ExpectedMatch(web::ParseRequestForm(request));
  if (!match) {
    FUZZ_CHECK(response.status == 400 && response.body == "Invalid parameter\n" &&
                   response.Header("Content-Disposition") == "(absent)",
               "a bad match answered %d %s", response.status, response.body.c_str());
    return;
  }
  // Round 1, instance 2 and number 30 give "Match1-2-30.csv". The name is checked before the range
  // test below because a reply that ends in a query error must carry it too.
  const std::string file = "Match" + std::to_string(match->round) + "-" +
                           std::to_string(match->instance) + "-" + std::to_string(match->num) +
                           ".csv";
  FUZZ_CHECK(response.Header("Content-Disposition") == "inline; filename=\"" + file + "\"",
             "Content-Disposition %s", response.Header("Content-Disposition").c_str());
  if (match->round > kLargestBindable || match->instance > kLargestBindable ||
      match->num > kLargestBindable) {
    FUZZ_CHECK(response.status == 500 && response.body.starts_with("Query error: "),
               "an unbindable match answered %d %s", response.status, response.body.c_str());
    return;
  }
  FUZZ_CHECK(response.status == 200 && response.Header("Content-Type") == "application/csv",
             "the export answered %d %s", response.status, response.Header("Content-Type").c_str());
  const auto records = ReadCsv(response.body, rows.rows.size(), k4fieldlog::kExportColumns);
  const auto& header = k4fieldlog::ExportHeader();
  FUZZ_CHECK(std::equal(header.begin(), header.end(), records[0].begin()), "export header");
  for (size_t i = 0; i < rows.rows.size(); ++i) {
    const fuzzing::CsvRecord& record = records[i + 1];
    // Stored time texts are arbitrary input, so the length check requires the column to keep its
    // fixed width even for texts that are not times.
    FUZZ_CHECK(record[0] == logtime::StoredTimeText(rows.rows[i].timestamp) &&
                   record[0].size() == logtime::kZeroTimeText.size(),
               "Time %s of stored %s", record[0].c_str(), rows.rows[i].timestamp.c_str());
    // At least one character must precede the first colon and exactly two follow it: "2:05" has
    // its colon at 1 and a size of 4.
    const size_t colon = record[1].find(':');
    FUZZ_CHECK(colon != std::string::npos && colon > 0 && record[1].size() == colon + 3,
               "FieldTime %s", record[1].c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::InMemoryRows rows;
  // Built on the first input and then kept, released from its owner so that it is never destroyed.
  // It is made over the static rows, which must therefore be declared first.
  static k4fieldlog::fieldLog* log = [] {
    auto created = k4fieldlog::fieldLog::New(rows);
    FUZZ_CHECK(created.ok(), "templates: %s", created.error().c_str());
    return created.value().release();
  }();

  fuzzing::Pieces input(data, size);
  http::Request request;
  // The remainder keeps every byte value usable: 7 picks index 1, POST, and an empty input reads 0
  // and picks GET.
  request.method = kMethods[input.Byte() % std::size(kMethods)];
  request.content_type = input.Next();
  request.body = input.Next();
  request.raw_query = input.Next();
  fuzzing::ExportRows export_rows;
  fuzzing::DumpRows dump_rows;
  // Input that ends after a time text still makes a row, with an empty payload, since Next returns
  // an empty piece once nothing is left.
  while (!input.empty()) {
    const std::string timestamp(input.Next());
    const std::string_view payload = input.Next();
    std::vector<uint8_t> bytes(payload.begin(), payload.end());
    export_rows.rows.push_back({timestamp, bytes});
    dump_rows.rows.push_back({timestamp, dump_rows.rows.size() % 2 == 0 ? "R" : "T", bytes});
  }
  // Has to come before both ServeHTTP calls, as the replies are checked against these rows and not
  // those of the previous input.
  rows.Set(export_rows, dump_rows);

  CheckReencoding(request.body);
  CheckReencoding(request.raw_query);
  for (const std::string_view text :
       {std::string_view(request.body), std::string_view(request.raw_query)}) {
    // Values under every name are tried, not only the three match names, so more odd texts reach
    // the number parser.
    for (const auto& [name, value] : web::ParseURLEncoded(text)) {
      FUZZ_CHECK(web::ParseUnsignedDecimal(value) == ExpectedNumber(value),
                 "number %s read differently", value.c_str());
    }
  }
  // Runs for GET as well, where the served reply would not show how the match was read.
  // 9223372036854775807 must give a key and 9223372036854775808 must not.
  if (const std::optional<FormNumbers> numbers = ExpectedMatch(web::ParseRequestForm(request))) {
    const kestrand::Result<k4fieldlog::MatchKey> key =
        k4fieldlog::BindableMatchKey(numbers->round, numbers->instance, numbers->num);
    const bool bindable = numbers->round <= kLargestBindable &&
                          numbers->instance <= kLargestBindable && numbers->num <= kLargestBindable;
    FUZZ_CHECK(key.ok() == bindable, "bindable %d, read %d", bindable, key.ok());
    FUZZ_CHECK(!key.ok() || (static_cast<uint64_t>(key->round) == numbers->round &&
                             static_cast<uint64_t>(key->instance) == numbers->instance &&
                             static_cast<uint64_t>(key->num) == numbers->num),
               "the match read differently");
  }

  request.path = "matchquery";
  k4fieldlog::testkit::RecordingResponse response;
  log->ServeHTTP(response, request);
  if (request.method == "GET") {
    FUZZ_CHECK(
        response.status == 200 && response.Header("Content-Type") == "text/html; charset=utf-8",
        "the form answered %d", response.status);
  } else {
    CheckExport(request, export_rows, response);
  }

  // The dump ignores the match, so the same request must answer 200 with all rows whatever its
  // method or form held. A fresh response keeps the export's status and body out of this check.
  request.path = "query";
  k4fieldlog::testkit::RecordingResponse dump;
  log->ServeHTTP(dump, request);
  FUZZ_CHECK(dump.status == 200, "the dump answered %d", dump.status);
  ReadCsv(dump.body, dump_rows.rows.size(), k4fieldlog::kDumpHeader.size());
  return 0;
}
