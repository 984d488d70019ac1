#include "kestrand/k4fieldlog/field_log_server.h"
#include "kestrand/k4fieldlog/routing.h"

#include <string>
#include <utility>

namespace k4fieldlog {

Result<std::unique_ptr<FieldLogServer>> FieldLogServer::New(db::Database& database,
                                                            ReceiverOptions options) {
  std::unique_ptr<FieldLogServer> server(new FieldLogServer(database));
  Result<std::unique_ptr<fieldLog>> log = fieldLog::New(server->rows_);
  if (!log.ok()) return Result<std::unique_ptr<FieldLogServer>>::Error(log.error());
  server->log_ = std::move(log).value();
  // Before the receiver starts: the build reads the rows stored until now,
  // the receiver records the rest.
  server->directory_.Build(database);
  options.directory = &server->directory_;
  server->receiver_ =
      std::make_unique<Receiver>(server->log_->intake(), database, std::move(options));
  return Result<std::unique_ptr<FieldLogServer>>::Ok(std::move(server));
}

void FieldLogServer::Mount(http::Router& router) {
  fieldLog* log = log_.get();
  const http::Handler serve =
      http::StripPrefix(std::string(kFieldsPrefix),
                        [log](http::ResponseWriter& response, const http::Request& request) {
                          log->ServeHTTP(response, request);
                        });
  // The pages are made from the status table in memory; the two match data
  // handlers read the database and stream long replies.
  router.Handle(std::string(kFieldsPrefix), serve, http::Runs::kOnIoThread);
  for (std::string_view reader : {kMatchQueryPath, kQueryPath}) {
    router.Handle(std::string(kFieldsPrefix) + std::string(reader), serve,
                  http::Runs::kOnHandlerThread);
  }
}

}  // namespace k4fieldlog
