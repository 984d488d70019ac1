#include "kestrand/k4fieldlog/matchquery.h"

#include <array>
#include <limits>
#include <optional>
#include <string>

#include "kestrand/base/diag_log.h"
#include "kestrand/base/stored_time.h"
#include "kestrand/http/status_codes.h"
#include "kestrand/k4fieldlog/csv_writer.h"
#include "kestrand/k4fieldlog/export_record.h"
#include "kestrand/k4fieldlog/pages.h"
#include "kestrand/web/form_values.h"
#include "kestrand/web/page_reply.h"

namespace k4fieldlog {
namespace {

constexpr uint64_t kLargestBindable = std::numeric_limits<int64_t>::max();

constexpr std::string_view kInvalidParameter = "Invalid parameter";
constexpr std::string_view kCsvContentType = "application/csv";

// Round, instance and number as the form writes them: unsigned, and
// possibly beyond what a stored row holds.
using FormNumbers = std::array<uint64_t, 3>;
constexpr std::array<std::string_view, 3> kNumberParams = {"matchRound", "matchInstance",
                                                           "matchNum"};

// The first value of each number's parameter; nothing when any is absent,
// empty or not digits.
std::optional<FormNumbers> ReadFormNumbers(const web::FormValues& form) {
  FormNumbers numbers{};
  for (size_t i = 0; i < numbers.size(); ++i) {
    const std::optional<uint64_t> value =
        web::ParseUnsignedDecimal(web::FirstValue(form, kNumberParams[i]));
    if (!value) return std::nullopt;
    numbers[i] = *value;
  }
  return numbers;
}

// A stored match's numbers are never negative: as the form would write them.
FormNumbers NumbersOf(const MatchKey& match) {
  return {static_cast<uint64_t>(match.round), static_cast<uint64_t>(match.instance),
          static_cast<uint64_t>(match.num)};
}

// "inline; filename=\"Match1-2-3.csv\"": the file name "Match%d-%d-%d.csv".
std::string ExportContentDisposition(const FormNumbers& numbers) {
  return "inline; filename=\"Match" + std::to_string(numbers[0]) + "-" +
         std::to_string(numbers[1]) + "-" + std::to_string(numbers[2]) + ".csv\"";
}

// The export's wording of a read that stopped: by where it stopped.
std::string FailureReply(kestrand::ErrorKind stage, const std::string& error) {
  switch (stage) {
    case kestrand::ErrorKind::kQuery:
      return "Query error: " + error;
    case kestrand::ErrorKind::kScan:
      return "Scan error: " + error;
    case kestrand::ErrorKind::kRow:
    case kestrand::ErrorKind::kFailed:
    case kestrand::ErrorKind::kBusy:
      break;
  }
  return "Row error: " + error;
}

// The CSV body of a reply through the 4096-byte buffer, and whether any of
// it has reached the response (after which the status has gone out).
class CsvReply {
 public:
  explicit CsvReply(http::ResponseWriter& response)
      : response_(response), csv_([this](std::string_view text) {
          sent_ = true;
          response_.Write(text);
        }) {}

  CsvWriter& csv() { return csv_; }

  // Ends the reply with `message`: the plain error reply while no CSV text
  // has gone out, else the message as the last line after the CSV text.
  void Fail(int status, std::string_view message) {
    if (!sent_) {
      csv_.Discard();
      http::WriteError(response_, status, message);
      return;
    }
    csv_.Flush();
    response_.Write(std::string(message) + "\n");
  }

 private:
  http::ResponseWriter& response_;
  bool sent_ = false;
  CsvWriter csv_;
};

void ServeQueryForm(http::ResponseWriter& response, const TemplateSet& templates) {
  web::WritePageOr500(response, RenderQueryForm(templates));
}

void SetExportHeaders(http::ResponseWriter& response, const FormNumbers& numbers) {
  response.SetHeader("Content-Type", kCsvContentType);
  response.SetHeader("Content-Disposition", ExportContentDisposition(numbers));
}

void ServeExport(http::ResponseWriter& response, const http::Request& request,
                 MatchRowSource& source) {
  const std::optional<FormNumbers> numbers = ReadFormNumbers(web::ParseRequestForm(request));
  if (!numbers) {
    http::WriteError(response, http::kStatusBadRequest, kInvalidParameter);
    return;
  }
  const kestrand::Result<MatchKey> match =
      BindableMatchKey((*numbers)[0], (*numbers)[1], (*numbers)[2]);
  if (!match.ok()) {
    // No statement can bind it: the reply the database's refusal would give.
    SetExportHeaders(response, *numbers);
    http::WriteError(response, http::kStatusInternalServerError,
                     FailureReply(kestrand::ErrorKind::kQuery, match.error()));
    return;
  }
  ServeMatchExport(response, *match, source);
}

}  // namespace

kestrand::Result<MatchKey> BindableMatchKey(uint64_t round, uint64_t instance, uint64_t num) {
  const FormNumbers numbers = {round, instance, num};
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (numbers[i] > kLargestBindable) {
      return kestrand::Result<MatchKey>::Error(
          std::string(kNumberParams[i]) + " " + std::to_string(numbers[i]) +
          " is beyond the largest database integer " + std::to_string(kLargestBindable));
    }
  }
  return MatchKey{static_cast<int64_t>(round), static_cast<int64_t>(instance),
                  static_cast<int64_t>(num)};
}

void ServeMatchExport(http::ResponseWriter& response, const MatchKey& match,
                      MatchRowSource& source) {
  SetExportHeaders(response, NumbersOf(match));
  CsvReply reply(response);
  reply.csv().Write(ExportHeader());
  const kestrand::Status read = source.ReadExportRows(match, [&](std::span<const ExportRow> rows) {
    for (const ExportRow& row : rows) reply.csv().Write(MakeExportRecord(row.timestamp, row.data));
  });
  if (!read.ok()) {
    reply.Fail(http::kStatusInternalServerError, FailureReply(read.kind(), read.error()));
  }
}

void MatchQuery(http::ResponseWriter& response, const http::Request& request,
                const TemplateSet& templates, MatchRowSource& rows) {
  if (request.method == "GET") {
    ServeQueryForm(response, templates);
  } else {
    ServeExport(response, request, rows);
  }
}

void Query(http::ResponseWriter& response, const http::Request& request, MatchRowSource& rows) {
  const bool decode = !web::FirstValue(web::ParseURLEncoded(request.raw_query), "decode").empty();
  // No content type of its own: the server's detection labels the text.
  CsvReply reply(response);
  reply.csv().Write(kDumpHeader);
  const kestrand::Status read = rows.ReadDumpRows([&](std::span<const DumpRow> chunk) {
    for (const DumpRow& row : chunk) {
      const std::array<std::string, 3> record = {logtime::StoredTimeText(row.timestamp), row.dir,
                                                 DumpDataText(row.dir, row.data, decode)};
      reply.csv().Write(record);
    }
  });
  if (!read.ok()) {
    // A web request must not end the server during a tournament: report
    // and answer instead of exiting.
    diag::Log(read.error());
    reply.Fail(http::kStatusInternalServerError, read.error());
  }
}

}  // namespace k4fieldlog
