#include "kestrand/k4fieldlog/matchquery.h"

#include <array>
#include <limits>

#include "kestrand/base/diag_log.h"
#include "kestrand/base/stored_time.h"
#include "kestrand/http/status_codes.h"
#include "kestrand/k4fieldlog/csv_writer.h"
#include "kestrand/k4fieldlog/export_record.h"
#include "kestrand/k4fieldlog/pages.h"
#include "kestrand/web/page_reply.h"

namespace k4fieldlog {
namespace {

constexpr uint64_t kLargestBindable = std::numeric_limits<int64_t>::max();

constexpr std::string_view kInvalidParameter = "Invalid parameter";
constexpr std::string_view kCsvContentType = "application/csv";

std::string FailureReply(ReadFailure failure, const std::string& error) {
  switch (failure) {
    case ReadFailure::kQuery:
      return "Query error: " + error;
    case ReadFailure::kScan:
      return "Scan error: " + error;
    case ReadFailure::kRow:
    case ReadFailure::kNone:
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

void ServeExport(http::ResponseWriter& response, const http::Request& request,
                 MatchRowSource& source) {
  const std::optional<MatchID> match = ReadMatchID(web::ParseRequestForm(request));
  if (!match) {
    http::WriteError(response, http::kStatusBadRequest, kInvalidParameter);
    return;
  }
  ServeMatchExport(response, *match, source);
}

}  // namespace

void ServeMatchExport(http::ResponseWriter& response, const MatchID& match,
                      MatchRowSource& source) {
  response.SetHeader("Content-Type", kCsvContentType);
  response.SetHeader("Content-Disposition", ExportContentDisposition(match));
  if (std::optional<std::string> unbindable = CheckBindable(match)) {
    http::WriteError(response, http::kStatusInternalServerError,
                     FailureReply(ReadFailure::kQuery, *unbindable));
    return;
  }
  CsvReply reply(response);
  reply.csv().Write(ExportHeader());
  const ReadResult read = source.ReadExportRows(match, [&](std::span<const ExportRow> rows) {
    for (const ExportRow& row : rows) reply.csv().Write(MakeExportRecord(row.timestamp, row.data));
  });
  if (read.failure != ReadFailure::kNone) {
    reply.Fail(http::kStatusInternalServerError, FailureReply(read.failure, read.error));
  }
}

std::optional<MatchID> ReadMatchID(const web::FormValues& form) {
  MatchID match;
  const std::array<std::pair<std::string_view, uint64_t*>, 3> params = {{
      {"matchRound", &match.round},
      {"matchInstance", &match.instance},
      {"matchNum", &match.num},
  }};
  for (const auto& [name, target] : params) {
    const std::optional<uint64_t> value = web::ParseUnsignedDecimal(web::FirstValue(form, name));
    if (!value) return std::nullopt;
    *target = *value;
  }
  return match;
}

std::string ExportFileName(const MatchID& match) {
  return "Match" + std::to_string(match.round) + "-" + std::to_string(match.instance) + "-" +
         std::to_string(match.num) + ".csv";
}

std::string ExportContentDisposition(const MatchID& match) {
  return "inline; filename=\"" + ExportFileName(match) + "\"";
}

std::optional<std::string> CheckBindable(const MatchID& match) {
  const std::array<std::pair<std::string_view, uint64_t>, 3> params = {{
      {"matchRound", match.round},
      {"matchInstance", match.instance},
      {"matchNum", match.num},
  }};
  for (const auto& [name, value] : params) {
    if (value > kLargestBindable) {
      return std::string(name) + " " + std::to_string(value) +
             " is beyond the largest database integer " + std::to_string(kLargestBindable);
    }
  }
  return std::nullopt;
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
  const ReadResult read = rows.ReadDumpRows([&](std::span<const DumpRow> chunk) {
    for (const DumpRow& row : chunk) {
      const std::array<std::string, 3> record = {logtime::StoredTimeText(row.timestamp), row.dir,
                                                 DumpDataText(row.dir, row.data, decode)};
      reply.csv().Write(record);
    }
  });
  if (read.failure != ReadFailure::kNone) {
    // A web request must not end the server during a tournament: report
    // and answer instead of exiting.
    diag::Log(read.error);
    reply.Fail(http::kStatusInternalServerError, read.error);
  }
}

}  // namespace k4fieldlog
