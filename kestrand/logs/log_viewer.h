// The application log viewer, as the route table places it:
//   /logs/         the page (log_page.h), on a handler thread
//   /api/logs      the same search as JSON (log_json.h), on a handler thread;
//                  `limit` from 1 to 1000 rows, 100 by default
//   /logs/events   follow mode (log_follow.h), on the I/O thread
// All three take the filter of log_filter.h; a bad value answers 400 (JSON
// {"error": "..."} from the API, plain text from the others). The reads go
// through `database`, the read-only connections on the application log,
// never through the consumer's writer.
//
// Threads: made by the start-up thread; the handlers run on the
// server's threads, several at once (the templates are only read). Must
// outlive the server's serving.
#pragma once

#include <memory>
#include <semaphore>

#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/http/handler.h"
#include "kestrand/logs/log_follow.h"
#include "kestrand/logs/log_search.h"
#include "kestrand/web/template_set.h"

namespace logs {

// Searches that read at once; more wait their turn. A search keeps a core
// busy while it reads: on a machine of two cores, more than one at a time
// took the intake's processor time and lost GELF messages under ten
// viewers. A search waiting for its turn counts as a waiting handler
// (http::HandlerWait), so a backlog of searches never holds up the other
// requests on handler threads.
inline constexpr std::ptrdiff_t kConcurrentSearches = 1;

struct ViewerOptions {
  SearchLimits search;  // `rows` is the page's; the API's comes from `limit`
  FollowOptions follow;
};

class LogViewer {
 public:
  // `database` must outlive the viewer. Fails when the template does not
  // parse.
  static kestrand::Result<std::unique_ptr<LogViewer>> New(db::Database& database,
                                                          web::NavLinks nav,
                                                          ViewerOptions options = {});

  void ServePage(http::ResponseWriter& response, const http::Request& request) const;
  void ServeApi(http::ResponseWriter& response, const http::Request& request) const;
  void ServeEvents(http::ResponseWriter& response, const http::Request& request);

  LogFollower& follower() { return follower_; }

 private:
  // SearchLogs, one at a time (kConcurrentSearches).
  kestrand::Result<SearchResult> Search(const LogFilter& filter, const SearchLimits& limits) const;

  LogViewer(db::Database& database, web::TemplateSet templates, ViewerOptions options)
      : database_(database),
        templates_(std::move(templates)),
        search_(std::move(options.search)),
        follower_(database, options.follow) {}

  db::Database& database_;
  const web::TemplateSet templates_;
  const SearchLimits search_;
  mutable std::counting_semaphore<kConcurrentSearches> searching_{kConcurrentSearches};
  LogFollower follower_;
};

}  // namespace logs
