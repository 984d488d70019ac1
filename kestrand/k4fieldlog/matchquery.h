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

#include "kestrand/base/status.h"
#include "kestrand/http/handler.h"
#include "kestrand/k4fieldlog/match_key.h"
#include "kestrand/k4fieldlog/row_source.h"
#include "kestrand/k4fieldlog/template_content.h"

namespace k4fieldlog {

// The match of round, instance and number as a form or a path writes them
// (unsigned decimals); the error names the first of "matchRound",
// "matchInstance" and "matchNum" that lies beyond the largest database
// integer (2^63 - 1), with its value, since no stored row can hold it.
kestrand::Result<MatchKey> BindableMatchKey(uint64_t round, uint64_t instance, uint64_t num);

// GET: the query form page. Any other method: the CSV export of the match
// named by the form ("Invalid parameter" 400 when any of "matchRound",
// "matchInstance" and "matchNum" is absent, empty or not digits), with
// Content-Type "application/csv" and the Content-Disposition of the file
// name; a reading failure answers 500 with the failure's wording (or ends
// the CSV with it once CSV text has gone out).
void MatchQuery(http::ResponseWriter& response, const http::Request& request,
                const TemplateSet& templates, MatchRowSource& rows);

// The CSV export of `match` as MatchQuery sends it for a download: the
// headers, the header record and one record per stored report, or the
// failure replies MatchQuery describes. Other pages link to a match's
// export through this, so both give the same bytes.
void ServeMatchExport(http::ResponseWriter& response, const MatchKey& match, MatchRowSource& rows);

// The dump of match 1-1-1, any method: hexadecimal data, or the labelled text
// of "R" rows when the URL query's first "decode" value is not empty.
// A reading failure is logged and answered 500 with its text (or ends the
// CSV with it once CSV text has gone out); the server keeps running.
void Query(http::ResponseWriter& response, const http::Request& request, MatchRowSource& rows);

}  // namespace k4fieldlog
