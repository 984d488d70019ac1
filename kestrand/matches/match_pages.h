// The match pages, as the route table places them:
//   /matches/                    the match list (page)
//   /matches/<name>              a match's timeline (page)
//   /matches/<name>.csv          its CSV, as the match data export gives it
//   /api/matches                 the match list (JSON)
//   /api/matches/<name>/series   a match's series for the charts (JSON)
//   /api/matches/<name>/logs     the application log rows beside it (JSON)
// with <name> "round-instance-number" ("1-1-5"). Any other path below these
// prefixes answers the router's "404 page not found".
//
// Threads: made by the start-up thread, then read by request threads,
// several at once; nothing changes after New. The JSON list is made from
// memory and may run on the I/O threads; the "/matches/" subtree runs on
// handler threads as a whole (its timelines and CSVs read the database).
#pragma once

#include <memory>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/http/handler.h"
#include "kestrand/k4fieldlog/row_source.h"
#include "kestrand/matches/match_catalog.h"
#include "kestrand/matches/match_handlers.h"
#include "kestrand/web/template_set.h"

namespace matches {

enum class MatchRoute { kList, kTimeline, kCsv, kSeries, kLogs, kNotFound };

struct RoutedPath {
  MatchRoute route = MatchRoute::kNotFound;
  std::string_view name;  // the match's name, for kTimeline, kCsv, kSeries and kLogs
  bool operator==(const RoutedPath&) const = default;
};

// A path below "/matches/" (prefix removed): "" the list, "<name>.csv" the
// CSV, any other single segment a timeline; more segments are not found.
RoutedPath RouteMatchesPath(std::string_view path);
// A path below "/api/matches/" (prefix removed): "<name>/series" and
// "<name>/logs" only.
RoutedPath RouteApiPath(std::string_view path);

class MatchPages {
 public:
  // Parses the embedded templates; the parse error otherwise. `rows` and
  // `logs` (the application log's reader) must outlive the pages.
  static kestrand::Result<std::unique_ptr<MatchPages>> New(std::unique_ptr<MatchCatalog> catalog,
                                                           k4fieldlog::MatchRowSource& rows,
                                                           logs::LogReader& logs,
                                                           web::NavLinks nav);

  // "/api/matches".
  void ServeListJson(http::ResponseWriter& response, const http::Request& request) const;
  // The two subtrees, prefixes removed.
  void ServeMatches(http::ResponseWriter& response, const http::Request& request) const;
  void ServeApi(http::ResponseWriter& response, const http::Request& request) const;

 private:
  MatchPages(std::unique_ptr<MatchCatalog> catalog, k4fieldlog::MatchRowSource& rows,
             logs::LogReader& logs, web::TemplateSet templates)
      : catalog_(std::move(catalog)), rows_(rows), logs_(logs), templates_(std::move(templates)) {}

  MatchReaders Readers() const { return MatchReaders{*catalog_, rows_, logs_}; }

  const std::unique_ptr<MatchCatalog> catalog_;
  k4fieldlog::MatchRowSource& rows_;
  logs::LogReader& logs_;
  const web::TemplateSet templates_;
};

}  // namespace matches
