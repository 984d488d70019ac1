// The field log object `fieldLog`, the one the router mounts: the status
// table, the field intake that writes it, and the "/fields/" pages that read
// it and the field log (parsed page templates, kept field pages, the match
// data export and dump). The receive loop (socket, inserts) and the row
// reading (database) are the server's glue around it:
//
//   receiver thread:  for each datagram in a 2048-byte buffer:
//                       outcome = log.intake().Take(received)
//                       a row: insert it; a drop reason: print ConsoleText(reason)
//   request threads:  log.ServeHTTP(response, request)   (prefix "/fields/" removed)
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/http/handler.h"
#include "kestrand/k4fieldlog/field_intake.h"
#include "kestrand/k4fieldlog/matchquery.h"
#include "kestrand/k4fieldlog/page_cache.h"
#include "kestrand/k4fieldlog/status_table.h"
#include "kestrand/k4fieldlog/template_content.h"

namespace k4fieldlog {

using kestrand::Result;

// Thread use: the receiver thread uses intake() (see FieldIntake); request
// threads call ServeHTTP at the same time. The status table and the page
// cache lock themselves; the templates and the row source are fixed after
// New. Created once, lives for the process.
class fieldLog {
 public:
  // Parses every "*.tmpl.html" file of `content` (the embedded templates by
  // default). On failure returns the parse error; the caller logs it and
  // exits with status 1. `rows` must outlive the object.
  static Result<std::unique_ptr<fieldLog>> New(MatchRowSource& rows);
  static Result<std::unique_ptr<fieldLog>> New(MatchRowSource& rows,
                                               std::span<const TemplateFile> content);

  // Receiver thread only: what each received datagram goes through.
  FieldIntake& intake() { return intake_; }

  // Request threads. `request.path` is below "/fields/" with that prefix
  // removed: the index, "matchquery", "query", or a field page.
  void ServeHTTP(http::ResponseWriter& response, const http::Request& request);

  const StatusTable& status() const { return status_; }
  StatusTable& status() { return status_; }

 private:
  fieldLog(TemplateSet templates, MatchRowSource& rows)
      : intake_(status_), templates_(std::move(templates)), rows_(rows) {}

  void ServeIndex(http::ResponseWriter& response);
  void ServeFieldPage(http::ResponseWriter& response, int64_t field_set_id, int64_t field_id);

  StatusTable status_;
  FieldIntake intake_;
  PageCache field_pages_;
  const TemplateSet templates_;
  MatchRowSource& rows_;
};

}  // namespace k4fieldlog
