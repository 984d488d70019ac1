// The match data export (`MatchQuery`: the query form for GET, a CSV of one
// match's status reports otherwise) and the diagnostic dump (`Query`).
//
// The handlers never hold a database statement while they write to the
// client: a MatchRowSource reads a chunk of rows, lets go of the database
// and only then do the handlers build and send that chunk's CSV. (In the
// default journal mode a reader's lock blocks the receiver's commits, and a
// slow browser must not hold it.) A failure before any CSV text has left the
// 4096-byte buffer is a plain error reply without CSV text; after that the
// status has gone out, and the error text ends the CSV instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kestrand/http/handler.h"
#include "kestrand/k4fieldlog/row_source.h"
#include "kestrand/k4fieldlog/template_content.h"
#include "kestrand/web/form_values.h"

namespace k4fieldlog {

// The first values of "matchRound", "matchInstance" and "matchNum", each an
// unsigned decimal; nothing when any is absent, empty or not digits.
std::optional<MatchID> ReadMatchID(const web::FormValues& form);

// "Match%d-%d-%d.csv"
std::string ExportFileName(const MatchID& match);
// "inline; filename=\"Match1-2-3.csv\""
std::string ExportContentDisposition(const MatchID& match);

// What stops a match from being bound as the export statement's 64-bit signed
// parameters (a number of 2^63 or more), or nothing when it can be.
std::optional<std::string> CheckBindable(const MatchID& match);

// GET: the query form page. Any other method: the CSV export of the match
// named by the form ("Invalid parameter" 400 when it names none), with
// Content-Type "application/csv" and the Content-Disposition of the file
// name; a reading failure answers 500 with the failure's wording (or ends
// the CSV with it once CSV text has gone out).
void MatchQuery(http::ResponseWriter& response, const http::Request& request,
                const TemplateSet& templates, MatchRowSource& rows);

// The CSV export of `match` as MatchQuery sends it for a download: the
// headers, the header record and one record per stored report, or the
// failure replies MatchQuery describes. Other pages link to a match's
// export through this, so both give the same bytes.
void ServeMatchExport(http::ResponseWriter& response, const MatchID& match, MatchRowSource& rows);

// The dump of match 1-1-1, any method: hexadecimal data, or the labelled text
// of "R" rows when the URL query's first "decode" value is not empty.
// A reading failure is logged and answered 500 with its text (or ends the
// CSV with it once CSV text has gone out); the server keeps running.
void Query(http::ResponseWriter& response, const http::Request& request, MatchRowSource& rows);

}  // namespace k4fieldlog
