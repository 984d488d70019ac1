// The field communication log as the server runs it: the field log object
// over the field log database, its receiver on the field port, and its pages
// mounted on the router under "/fields/". Start-up makes one when field
// logging is on; it lives for the rest of the process.
//
// Threads: made, started and mounted by the start-up thread; afterwards the
// receiver runs on its own thread and the pages on the HTTP server's threads
// (see Receiver and fieldLog): pages made from memory on its I/O threads,
// the match data readers on its handler threads.
#pragma once

#include <memory>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/http/router.h"
#include "kestrand/k4fieldlog/database_rows.h"
#include "kestrand/k4fieldlog/k4fieldlog.h"
#include "kestrand/k4fieldlog/match_directory.h"
#include "kestrand/k4fieldlog/receiver.h"

namespace k4fieldlog {

inline constexpr std::string_view kFieldsPrefix = "/fields/";

class FieldLogServer {
 public:
  // Parses the embedded templates; on failure returns the parse error (the
  // caller logs it and exits with status 1). `database` must outlive the
  // server.
  static Result<std::unique_ptr<FieldLogServer>> New(db::Database& database,
                                                     ReceiverOptions options);

  // Binds the field port and starts receiving; the error when the port
  // cannot be bound (the pages work all the same).
  kestrand::Status StartReceiver() { return receiver_->Start(); }

  // Serves ServeHTTP under "/fields/", with that prefix removed.
  void Mount(http::Router& router);

  fieldLog& log() { return *log_; }
  Receiver& receiver() { return *receiver_; }
  MatchDirectory& directory() { return directory_; }
  MatchRowSource& rows() { return rows_; }

 private:
  explicit FieldLogServer(db::Database& database) : rows_(database) {}

  // Each reads through the one before; destroyed receiver first.
  MatchDirectory directory_;
  DatabaseRowSource rows_;
  std::unique_ptr<fieldLog> log_;
  std::unique_ptr<Receiver> receiver_;
};

}  // namespace k4fieldlog
