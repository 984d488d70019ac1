// The field log object `fieldLog`: the status table, the parsed page
// templates, the handling of each received field datagram and the HTTP entry
// under "/fields/". The receive loop (socket, inserts) and the row reading
// (database) are the server's glue around it:
//
//   receiver thread:  for each datagram in a 2048-byte buffer:
//                       outcome = log.HandleDatagram(received)
//                       outcome.row ? insert *outcome.row : print outcome.console_line
//   request threads:  log.ServeHTTP(response, request)   (prefix "/fields/" removed)
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/http/handler.h"
#include "kestrand/k4fieldlog/datagram.h"
#include "kestrand/k4fieldlog/k4comm.h"
#include "kestrand/k4fieldlog/matchquery.h"
#include "kestrand/k4fieldlog/page_cache.h"
#include "kestrand/k4fieldlog/status_table.h"
#include "kestrand/k4fieldlog/template_content.h"

namespace k4fieldlog {

using kestrand::Result;

// What the receiver does with one datagram: insert `row`, or print
// `console_line` on standard output and drop the datagram.
struct DatagramOutcome {
  std::optional<K4commRow> row;
  std::string_view console_line;
};

// Thread use: one receiver thread calls HandleDatagram; request threads call
// ServeHTTP at the same time. The status table and the page cache lock
// themselves; the templates and the row source are fixed after New. Created
// once, lives for the process.
class fieldLog {
 public:
  // Parses every "*.tmpl.html" file of `content` (the embedded templates by
  // default). On failure returns the parse error; the caller logs it and
  // exits with status 1. `rows` must outlive the object.
  static Result<std::unique_ptr<fieldLog>> New(MatchRowSource& rows);
  static Result<std::unique_ptr<fieldLog>> New(MatchRowSource& rows,
                                               std::span<const TemplateFile> content);

  // Receiver thread. Checks the magic, takes the payload, updates the status
  // table for a status report ('R', with the header's match identity and the
  // row's time), and returns the row to insert, stamped with the current
  // local time. The row's data points into `received`.
  DatagramOutcome HandleDatagram(std::span<const uint8_t> received);

  // Request threads. `request.path` is below "/fields/" with that prefix
  // removed: the index, "matchquery", "query", or a field page.
  void ServeHTTP(http::ResponseWriter& response, const http::Request& request);

  const StatusTable& status() const { return status_; }
  StatusTable& status() { return status_; }

 private:
  fieldLog(TemplateSet templates, MatchRowSource& rows)
      : templates_(std::move(templates)), rows_(rows) {}

  void ServeIndex(http::ResponseWriter& response);
  void ServeFieldPage(http::ResponseWriter& response, int64_t field_set_id, int64_t field_id);
  void ServePage(http::ResponseWriter& response, const Result<std::string>& page);
  void SendPage(http::ResponseWriter& response, std::string_view page);

  StatusTable status_;
  ReportStamp stamp_;  // receiver thread: reused so its time text keeps its storage
  PageCache field_pages_;
  const TemplateSet templates_;
  MatchRowSource& rows_;
};

}  // namespace k4fieldlog
