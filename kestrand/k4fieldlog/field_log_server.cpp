/*
 * Builds the field log in dependency order, row source, then pages, then receiver, and decides by
 * path which thread a request runs on.
 */
#include "kestrand/k4fieldlog/field_log_server.h"
#include "kestrand/k4fieldlog/routing.h"

#include <string>
#include <utility>

namespace k4fieldlog {

Result<std::unique_ptr<FieldLogServer>> FieldLogServer::New(db::Database& database,
                                                            ReceiverOptions options,
                                                            const RowStretches* stretches) {
  // On the heap before the rest is made, since the log is built on this object's own rows_. A
  // template error returns early and destroys the partly built server.
  std::unique_ptr<FieldLogServer> server(new FieldLogServer(database, stretches));
  Result<std::unique_ptr<fieldLog>> log = fieldLog::New(server->rows_);
  if (!log.ok()) return Result<std::unique_ptr<FieldLogServer>>::Error(log.error());
  server->log_ = std::move(log).value();
  server->receiver_ =
      std::make_unique<Receiver>(server->log_->intake(), database, std::move(options));
  return Result<std::unique_ptr<FieldLogServer>>::Ok(std::move(server));
}

http::Runs FieldLogServer::RunsFor(std::string_view path) {
  if (!path.starts_with(kFieldsPrefix)) return http::Runs::kOnIoThread;
  const std::string_view below = path.substr(kFieldsPrefix.size());
  // The remainder must match exactly, so "query/x" stays on the I/O thread.
  return below == kMatchQueryPath || below == kQueryPath ? http::Runs::kOnHandlerThread
                                                         : http::Runs::kOnIoThread;
}

}  // namespace k4fieldlog
