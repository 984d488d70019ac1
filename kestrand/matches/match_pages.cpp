/*
 * Maps request paths to the match handlers. Two pure functions split a path into a route and a
 * match name, and the MatchPages methods switch on the route and pass the name on unchecked, so
 * judging whether it is a well-formed match name is left to the handlers. Routes that a subtree
 * does not serve fall through to the router's 404.
 */
#include "kestrand/matches/match_pages.h"

#include <string>
#include <utility>

#include "kestrand/http/router.h"
#include "kestrand/matches/match_list.h"
#include "kestrand/matches/match_templates.h"

namespace matches {
namespace {

constexpr std::string_view kCsvSuffix = ".csv";
constexpr std::string_view kSeriesSuffix = "/series";
constexpr std::string_view kLogsSuffix = "/logs";

}  // namespace

// The slash test comes before the suffix test, so "a/b.csv" is not found instead of being a CSV.
// "1-1-5.csv" gives the name "1-1-5". The name is a view into `path` and lives no longer than it.
RoutedPath RouteMatchesPath(std::string_view path) {
  if (path.empty()) return RoutedPath{MatchRoute::kList, {}};
  if (path.find('/') != std::string_view::npos) return RoutedPath{};
  if (path.ends_with(kCsvSuffix)) {
    return RoutedPath{MatchRoute::kCsv, path.substr(0, path.size() - kCsvSuffix.size())};
  }
  return RoutedPath{MatchRoute::kTimeline, path};
}

RoutedPath RouteApiPath(std::string_view path) {
  for (const auto& [suffix, route] :
       {std::pair{kSeriesSuffix, MatchRoute::kSeries}, std::pair{kLogsSuffix, MatchRoute::kLogs}}) {
    // The suffixes start with their slash, so "1-1-5/series" leaves "1-1-5", and "/series" leaves
    // an empty name, which is refused. "1-1-5/series/x" ends with neither suffix.
    if (!path.ends_with(suffix)) continue;
    const std::string_view name = path.substr(0, path.size() - suffix.size());
    if (name.empty() || name.find('/') != std::string_view::npos) return RoutedPath{};
    return RoutedPath{route, name};
  }
  return RoutedPath{};
}

kestrand::Result<std::unique_ptr<MatchPages>> MatchPages::New(std::unique_ptr<MatchCatalog> catalog,
                                                              k4fieldlog::MatchRowSource& rows,
                                                              logs::LogReader& logs,
                                                              web::NavLinks nav) {
  kestrand::Result<web::TemplateSet> templates =
      web::TemplateSet::Parse(MatchTemplates(), std::move(nav));
  if (!templates.ok()) {
    return kestrand::Result<std::unique_ptr<MatchPages>>::Error(templates.error());
  }
  // The constructor is private, so make_unique cannot reach it. The catalog is moved in here,
  // after the templates have parsed; on a parse error it is destroyed with the parameter.
  return kestrand::Result<std::unique_ptr<MatchPages>>::Ok(std::unique_ptr<MatchPages>(
      new MatchPages(std::move(catalog), rows, logs, std::move(templates).value())));
}

void MatchPages::ServeMatches(http::ResponseWriter& response, const http::Request& request) const {
  const RoutedPath routed = RouteMatchesPath(request.path);
  switch (routed.route) {
    case MatchRoute::kList:
      ServeMatchList(response, request, templates_, *catalog_);
      return;
    case MatchRoute::kTimeline:
      ServeTimeline(response, templates_, Readers(), routed.name);
      return;
    case MatchRoute::kCsv:
      ServeMatchCsv(response, Readers(), routed.name);
      return;
    // RouteMatchesPath does not return the first two. They are listed instead of a default so that
    // the switch names every route and a compiler can warn when one is added.
    case MatchRoute::kSeries:
    case MatchRoute::kLogs:
    case MatchRoute::kNotFound:
      break;
  }
  http::NotFound(response, request);
}

void MatchPages::ServeApi(http::ResponseWriter& response, const http::Request& request) const {
  const RoutedPath routed = RouteApiPath(request.path);
  switch (routed.route) {
    case MatchRoute::kSeries:
      ServeSeriesJson(response, Readers(), routed.name);
      return;
    case MatchRoute::kLogs:
      ServeLogsJson(response, Readers(), routed.name, request.raw_query);
      return;
    case MatchRoute::kList:
    case MatchRoute::kTimeline:
    case MatchRoute::kCsv:
    case MatchRoute::kNotFound:
      break;
  }
  http::NotFound(response, request);
}

void MatchPages::ServeListJson(http::ResponseWriter& response, const http::Request& request) const {
  ServeMatchListJson(response, request, *catalog_);
}

}  // namespace matches
