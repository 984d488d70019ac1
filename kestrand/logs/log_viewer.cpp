/*
 * Answers the viewer's HTTP requests, each handler turning the query string into a filter before
 * anything is read, so a bad value costs no database work. The page, API and histogram handlers
 * then ask the shared reader, log a failure and answer 500, or render the result. The events
 * handler instead passes the response and the filter on to the follower. The templates are parsed
 * once, when the viewer is made, and the handlers share them.
 */
#include "kestrand/logs/log_viewer.h"

#include <string>

#include "kestrand/base/diag_log.h"
#include "kestrand/http/json_reply.h"
#include "kestrand/http/router.h"
#include "kestrand/http/status_codes.h"
#include "kestrand/logs/log_json.h"
#include "kestrand/logs/log_page.h"
#include "kestrand/web/form_values.h"
#include "kestrand/web/page_reply.h"

namespace logs {

kestrand::Result<std::unique_ptr<LogViewer>> LogViewer::New(LogReader& reader, web::NavLinks nav,
                                                            FollowOptions follow) {
  using Made = kestrand::Result<std::unique_ptr<LogViewer>>;
  // Parsing comes first, so a template error is returned to the caller and no viewer is ever half
  // made.
  kestrand::Result<web::TemplateSet> templates = ParseLogTemplates(std::move(nav));
  if (!templates.ok()) return Made::Error(templates.error());
  // The constructor is private, which std::make_unique cannot reach, hence the plain new.
  return Made::Ok(
      std::unique_ptr<LogViewer>(new LogViewer(reader, std::move(templates).value(), follow)));
}

void LogViewer::ServePage(http::ResponseWriter& response, const http::Request& request) const {
  // Only the exact path gives the page; any other path that reaches this handler answers 404
  // before its query is looked at.
  if (request.path != kLogsPagePath) {
    http::NotFound(response, request);
    return;
  }
  const kestrand::Result<LogFilter> filter =
      ParseLogFilter(web::ParseURLEncoded(request.raw_query));
  if (!filter.ok()) {
    http::WriteError(response, http::kStatusBadRequest, filter.error());
    return;
  }
  // The page takes its row count from the reader's limits, where ServeApi takes it from the query.
  const kestrand::Result<SearchResult> result = reader_.Search(*filter, reader_.limits().rows);
  if (!result.ok()) {
    diag::Logf("%s", result.error().c_str());
    http::WriteError(response, http::kStatusInternalServerError, result.error());
    return;
  }
  web::WritePageOr500(response, RenderLogPage(templates_, *filter, *result));
}

void LogViewer::ServeApi(http::ResponseWriter& response, const http::Request& request) const {
  // Kept in a variable because both the filter and the limit are parsed from it. When both are
  // bad, the filter's error is the one reported.
  const web::FormValues query = web::ParseURLEncoded(request.raw_query);
  const kestrand::Result<LogFilter> filter = ParseLogFilter(query);
  if (!filter.ok()) {
    http::WriteJsonError(response, http::kStatusBadRequest, filter.error());
    return;
  }
  const kestrand::Result<size_t> limit = ParseRowLimit(web::FirstValue(query, "limit"));
  if (!limit.ok()) {
    http::WriteJsonError(response, http::kStatusBadRequest, limit.error());
    return;
  }
  const kestrand::Result<SearchResult> result = reader_.Search(*filter, *limit);
  if (!result.ok()) {
    diag::Logf("%s", result.error().c_str());
    http::WriteJsonError(response, http::kStatusInternalServerError, result.error());
    return;
  }
  http::WriteJson(response, http::kStatusOK, SearchJson(*result));
}

void LogViewer::ServeHistogram(http::ResponseWriter& response, const http::Request& request) const {
  const kestrand::Result<LogFilter> filter =
      ParseLogFilter(web::ParseURLEncoded(request.raw_query));
  if (!filter.ok()) {
    http::WriteJsonError(response, http::kStatusBadRequest, filter.error());
    return;
  }
  const kestrand::Result<LogHistogram> histogram = reader_.Histogram(*filter);
  // This must come before the general failure below, which would otherwise turn a passing
  // condition into a 500 and a log entry. The kind is looked at only once the result is known to
  // have failed, and Retry-After is set before the error reply is written.
  if (!histogram.ok() && histogram.status().kind() == kHistogramUnavailable) {
    response.SetHeader("Retry-After", std::to_string(kHistogramRetrySeconds));
    http::WriteJsonError(response, http::kStatusServiceUnavailable, histogram.error());
    return;
  }
  if (!histogram.ok()) {
    diag::Logf("%s", histogram.error().c_str());
    http::WriteJsonError(response, http::kStatusInternalServerError, histogram.error());
    return;
  }
  http::WriteJson(response, http::kStatusOK, HistogramJson(*histogram));
}

void LogViewer::ServeEvents(http::ResponseWriter& response, const http::Request& request) {
  // Not const, unlike in the other handlers, because the filter is moved into the follower below
  // and must not be used after that.
  kestrand::Result<LogFilter> filter = ParseLogFilter(web::ParseURLEncoded(request.raw_query));
  if (!filter.ok()) {
    http::WriteError(response, http::kStatusBadRequest, filter.error());
    return;
  }
  follower_.Connect(response, request.peer_address, std::move(filter).value());
}

}  // namespace logs
