/*
 * Answers the field log's page requests: RoutePath turns the path into a Route, and the switch
 * hands it to the index, the match query, the dump or a field page. Field pages are rendered from
 * a copy of the status table's data and kept in a cache under the version they were built from, so
 * a page is reused only while that version is current. The status table is shared with the intake,
 * which may change it while a request is running.
 */
#include "kestrand/k4fieldlog/k4fieldlog.h"

#include <string>
#include <utility>

#include "kestrand/http/status_codes.h"
#include "kestrand/k4fieldlog/pages.h"
#include "kestrand/k4fieldlog/routing.h"
#include "kestrand/web/page_reply.h"

namespace k4fieldlog {
namespace {

constexpr std::string_view kNotFound = "Not found";

}  // namespace

Result<std::unique_ptr<fieldLog>> fieldLog::New(MatchRowSource& rows) {
  return New(rows, EmbeddedTemplates());
}

Result<std::unique_ptr<fieldLog>> fieldLog::New(MatchRowSource& rows,
                                                std::span<const TemplateFile> content) {
  Result<TemplateSet> templates = TemplateSet::Parse(content);
  if (!templates.ok()) return Result<std::unique_ptr<fieldLog>>::Error(templates.error());
  // The constructor is private, so std::make_unique cannot call it.
  return Result<std::unique_ptr<fieldLog>>::Ok(
      std::unique_ptr<fieldLog>(new fieldLog(std::move(templates).value(), rows)));
}

void fieldLog::ServeHTTP(http::ResponseWriter& response, const http::Request& request) {
  const Route route = RoutePath(request.path);
  switch (route.kind) {
    case RouteKind::kIndex:
      ServeIndex(response);
      return;
    case RouteKind::kMatchQuery:
      MatchQuery(response, request, templates_, rows_);
      return;
    case RouteKind::kQuery:
      Query(response, request, rows_);
      return;
    case RouteKind::kFieldPage:
      ServeFieldPage(response, route.field_set_id, route.field_id);
      return;
    case RouteKind::kNotFound:
      break;
  }
  http::WriteError(response, http::kStatusNotFound, kNotFound);
}

void fieldLog::ServeIndex(http::ResponseWriter& response) {
  web::WritePageOr500(response, RenderIndex(templates_, status_.Fields()));
}

void fieldLog::ServeFieldPage(http::ResponseWriter& response, int64_t field_set_id,
                              int64_t field_id) {
  // Routing reads every segment as 0 to 255.
  const FieldKey key =
      MakeFieldKey(static_cast<uint8_t>(field_set_id), static_cast<uint8_t>(field_id));
  if (std::optional<PageVersion> current = status_.VersionOf(key)) {
    // The shared pointer keeps this page alive while it is written, even if another request
    // replaces it in the cache.
    if (std::shared_ptr<const std::string> kept = field_pages_.Find(key, *current)) {
      web::WritePage(response, *kept);
      return;
    }
  }
  // A copy: the page is built and sent without holding the table's lock.
  PageVersion version;
  // The page is filed under the version returned here, not under `current`: a report may have come
  // in between the two calls.
  const std::optional<data> page = status_.CopyPageData(field_set_id, field_id, &version);
  if (!page) {
    http::WriteError(response, http::kStatusNotFound, kNotFound);
    return;
  }
  Result<std::string> html = RenderFieldStatus(templates_, *page);
  if (!html.ok()) {
    // A failed rendering is answered but not stored, so the next request tries again.
    web::WritePageOr500(response, html);
    return;
  }
  auto rendered = std::make_shared<const std::string>(std::move(html).value());
  field_pages_.Store(key, version, rendered);
  web::WritePage(response, *rendered);
}

}  // namespace k4fieldlog
