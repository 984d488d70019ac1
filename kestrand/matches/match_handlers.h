// The handlers of one match, named by "round-instance-number" text as its
// paths give it: the timeline page, its series JSON, its application log
// rows and its CSV. Each reads the match's reports or the application log:
// they run on handler threads.
//
// A name that is not three unsigned decimals (each below 2^63) answers 400
// with what is wrong; a match the directory does not hold answers 404 (while
// the directory is being built: one without reports). The JSON handler
// answers its errors as JSON objects, the others as plain text.
#pragma once

#include <string_view>

#include "kestrand/http/handler.h"
#include "kestrand/k4fieldlog/row_source.h"
#include "kestrand/logs/log_reader.h"
#include "kestrand/matches/match_catalog.h"
#include "kestrand/web/template_set.h"

namespace matches {

// Series arrays hold at most this many points (ChartPoints); the event
// table is found from every report.
inline constexpr size_t kMaxChartPoints = 4000;

// Everything the handlers read; the members outlive the handlers.
struct MatchReaders {
  const MatchCatalog& catalog;
  k4fieldlog::MatchRowSource& rows;
  logs::LogReader& logs;
};

// "/matches/<name>": the timeline page.
void ServeTimeline(http::ResponseWriter& response, const web::TemplateSet& templates,
                   const MatchReaders& readers, std::string_view name);

// "/api/matches/<name>/series": SeriesJson.
void ServeSeriesJson(http::ResponseWriter& response, const MatchReaders& readers,
                     std::string_view name);

// "/api/matches/<name>/logs": the application log rows of the match's
// window (match_logs.h) as logs::WindowJson, at most logs::kMaxWindowRows;
// the query takes /api/logs' `level` and `after` (the answer's `next`).
void ServeLogsJson(http::ResponseWriter& response, const MatchReaders& readers,
                   std::string_view name, std::string_view raw_query);

// "/matches/<name>.csv": the same reply as the match data export's
// download of that match (ServeMatchExport).
void ServeMatchCsv(http::ResponseWriter& response, const MatchReaders& readers,
                   std::string_view name);

}  // namespace matches
