// The field communication log as the server runs it: the field log object
// over the field log database, its receiver on the field port (feeding the
// stored-row listeners it is given), and its pages under "/fields/" (one row
// of the route table). Start-up makes one when field logging is on; it
// lives for the rest of the process.
//
// Threads: made and started by the start-up thread; afterwards the
// receiver runs on its own thread and the pages on the HTTP server's threads
// (see Receiver and fieldLog): pages made from memory on its I/O threads,
// the match data readers on its handler threads.
#pragma once

#include <memory>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/http/handler.h"
#include "kestrand/http/route.h"
#include "kestrand/k4fieldlog/database_rows.h"
#include "kestrand/k4fieldlog/k4fieldlog.h"
#include "kestrand/k4fieldlog/receiver.h"
#include "kestrand/k4fieldlog/row_stretches.h"

namespace k4fieldlog {

inline constexpr std::string_view kFieldsPrefix = "/fields/";

class FieldLogServer {
 public:
  // Parses the embedded templates; on failure returns the parse error (the
  // caller logs it and exits with status 1). The receiver feeds
  // `options.listeners`; the export reads the stretches `stretches` (may be
  // null: the whole table) knows. `database`, the listeners and `stretches`
  // must outlive the server.
  static Result<std::unique_ptr<FieldLogServer>> New(db::Database& database,
                                                     ReceiverOptions options,
                                                     const RowStretches* stretches = nullptr);

  // Binds the field port and starts receiving; the error when the port
  // cannot be bound (the pages work all the same).
  kestrand::Status StartReceiver() { return receiver_->Start(); }

  // A path below "/fields/", that prefix removed: the pages, the match data
  // export and dump (fieldLog::ServeHTTP).
  void Serve(http::ResponseWriter& response, const http::Request& request) {
    log_->ServeHTTP(response, request);
  }
  // Where a request for `path` (prefix and all) runs: the pages are made
  // from the status table in memory, on the I/O thread; the two match data
  // handlers read the database and stream long replies, on a handler thread.
  static http::Runs RunsFor(std::string_view path);

  fieldLog& log() { return *log_; }
  Receiver& receiver() { return *receiver_; }
  MatchRowSource& rows() { return rows_; }

 private:
  FieldLogServer(db::Database& database, const RowStretches* stretches)
      : rows_(database, stretches) {}

  // Each reads through the one before; destroyed receiver first.
  DatabaseRowSource rows_;
  std::unique_ptr<fieldLog> log_;
  std::unique_ptr<Receiver> receiver_;
};

}  // namespace k4fieldlog
