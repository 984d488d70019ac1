// The application log viewer, as the route table places it:
//   /logs/         the page (log_page.h), on a handler thread
//   /api/logs      the same search as JSON (log_json.h), on a handler thread;
//                  `limit` from 1 to 1000 rows, 100 by default
//   /api/logs/histogram  the filter's rows per stretch of time
//                  (log_histogram.h), on a handler thread; 503 with
//                  Retry-After while the index cannot draw it
//   /logs/events   follow mode (log_follow.h), on the I/O thread
// All three take the filter of log_filter.h; a bad value answers 400 (JSON
// {"error": "..."} from the API, plain text from the others). The reads go
// through the reader's read-only connections on the application log,
// never through the consumer's writer, in the reader's turn (log_reader.h).
//
// Threads: made by the start-up thread; the handlers run on the
// server's threads, several at once (the templates are only read). Must
// outlive the server's serving.
#pragma once

#include <memory>

#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/http/handler.h"
#include "kestrand/logs/log_follow.h"
#include "kestrand/logs/log_reader.h"
#include "kestrand/web/template_set.h"

namespace logs {

class LogViewer {
 public:
  // `reader` must outlive the viewer. Fails when the template does not
  // parse.
  static kestrand::Result<std::unique_ptr<LogViewer>> New(LogReader& reader, web::NavLinks nav,
                                                          FollowOptions follow = {});

  void ServePage(http::ResponseWriter& response, const http::Request& request) const;
  void ServeApi(http::ResponseWriter& response, const http::Request& request) const;
  void ServeHistogram(http::ResponseWriter& response, const http::Request& request) const;
  void ServeEvents(http::ResponseWriter& response, const http::Request& request);

  LogFollower& follower() { return follower_; }

 private:
  LogViewer(LogReader& reader, web::TemplateSet templates, FollowOptions follow)
      : reader_(reader), templates_(std::move(templates)), follower_(reader.database(), follow) {}

  LogReader& reader_;
  const web::TemplateSet templates_;
  LogFollower follower_;
};

}  // namespace logs
