// kestrand: collects GELF application logs (print + store), records field
// communication, and serves the field status pages. Start-up runs the steps
// below in order on the main thread, which then becomes the consumer of the
// application log queue for good.
#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "kestrand/applog/log_intake.h"
#include "kestrand/applog/log_store.h"
#include "kestrand/cache_dir.h"
#include "kestrand/db/database.h"
#include "kestrand/diag_log.h"
#include "kestrand/field_log_database.h"
#include "kestrand/gelf/receiver.h"
#include "kestrand/http/router.h"
#include "kestrand/http/server.h"
#include "kestrand/http/static_files.h"
#include "kestrand/k4fieldlog/field_log_server.h"
#include "kestrand/options.h"

namespace {

constexpr char kHttpAddress[] = ":8089";
constexpr uint16_t kFieldPort = 5003;  // the field receiver's UDP port, every address
// Buffers from this size up are mapped and unmapped on their own.
constexpr int kMmapThresholdBytes = 1024 * 1024;

// GELF messages may be up to 8 MiB. By default the C library raises its
// mapping threshold after the first large buffer is freed and serves later
// ones from its heaps, which then stay grown: a burst of large messages
// left up to a couple of hundred MiB resident for good. A fixed threshold
// hands every large buffer back to the system when it is freed (at the cost
// of fresh pages for each: a message of 8 MiB takes about three times as
// long to handle).
void ReturnLargeBuffersWhenFreed() { mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes); }

// Every connection of the web interface is a descriptor.
void RaiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// The field log database and what runs on it; both stay for the life of the
// process (members in this order, so the server goes before its database).
struct FieldLogging {
  std::unique_ptr<db::Database> database;
  std::unique_ptr<k4fieldlog::FieldLogServer> server;
};

// Step 12: the field log object over `field_db`, its receiver on the field
// port and its pages under "/fields/". Templates that cannot be parsed stop
// the process; a field port that cannot be bound is reported and the pages
// serve what is stored.
std::unique_ptr<k4fieldlog::FieldLogServer> StartFieldLogServer(db::Database& field_db,
                                                                http::Router& router) {
  k4fieldlog::ReceiverOptions options;
  options.port = kFieldPort;
  k4fieldlog::Result<std::unique_ptr<k4fieldlog::FieldLogServer>> made =
      k4fieldlog::FieldLogServer::New(field_db, options);
  if (!made.ok()) diag::Fatalf("%s", made.error().c_str());
  std::unique_ptr<k4fieldlog::FieldLogServer> server = std::move(made).value();
  kestrand::Status receiving = server->StartReceiver();
  if (!receiving.ok()) {
    diag::Logf("K4 receiver failed: %s", receiving.error().c_str());
  } else if (server->receiver().receive_buffer() < options.socket_receive_buffer) {
    diag::Logf("K4 receive buffer: %d bytes granted", server->receiver().receive_buffer());
  }
  server->Mount(router);
  return server;
}

// Steps 8 to 12. Any failure before step 12 turns field logging off for the
// life of the process.
FieldLogging StartFieldLog(http::Router& router) {
  FieldLogging logging;
  kestrand::Result<std::string> cache = kestrand::UserCacheDir();
  if (!cache.ok()) {
    diag::Logf("Error getting user cache dir: %s", cache.error().c_str());
    return logging;
  }
  const std::string folder = kestrand::FieldLogFolder(*cache);
  // A failure here shows up when the schema opens the file.
  (void)kestrand::MakeFolders(folder);
  const std::string path = folder + "/" + kestrand::kFieldLogFileName;

  kestrand::Result<std::unique_ptr<db::Database>> opened = db::Database::Open(path);
  if (!opened.ok()) {
    diag::Logf("Error opening K4 log database: %s", opened.error().c_str());
    return logging;
  }
  logging.database = std::move(opened).value();
  kestrand::Status schema = kestrand::CreateFieldLogSchema(*logging.database);
  if (!schema.ok()) {
    diag::Logf("Error creating K4 schema: %s", schema.error().c_str());
    return logging;
  }
  logging.server = StartFieldLogServer(*logging.database, router);
  diag::Logf("K4 log: %s", path.c_str());
  return logging;
}

}  // namespace

int main(int argc, char* argv[]) {
  ReturnLargeBuffersWhenFreed();
  // 1. and 2.
  diag::Log("Log server starting");
  const kestrand::ParsedOptions parsed = kestrand::ParseOptions(argc, argv);
  if (parsed.exit_status.has_value()) {
    std::fputs(parsed.message.c_str(), stderr);
    return *parsed.exit_status;
  }
  const kestrand::Options& options = parsed.options;
  RaiseFileLimit();

  // 3. and 4. The web interface; a port that cannot be used leaves the rest
  // running without it, and without a message.
  http::Router router;
  router.Handle("/static/", http::ServeStatic, http::Runs::kOnIoThread);
  http::ServerOptions http_options;
  http_options.serve_on_io_thread = [&router](http::ResponseWriter& response,
                                              const http::Request& request) {
    return router.ServeOnIoThread(response, request);
  };
  http::Server http_server(
      [&router](http::ResponseWriter& response, const http::Request& request) {
        router.Serve(response, request);
      },
      http_options);
  if (http_server.Listen(kHttpAddress).ok()) http_server.Start();

  // 5. to 7. The application log database.
  kestrand::Result<std::unique_ptr<db::Database>> app_db = db::Database::Open(options.file);
  if (!app_db.ok()) diag::Fatalf("%s", app_db.error().c_str());
  kestrand::Status schema = kestrand::CreateLogSchema(**app_db);
  if (!schema.ok()) diag::Fatalf("error creating schema: %s", schema.error().c_str());
  diag::Logf("Log: %s", options.file.c_str());

  // 8. to 12.
  const FieldLogging field_logging = StartFieldLog(router);

  // 13. and 14.
  kestrand::LogQueue queue(kestrand::kLogQueueCapacity, kestrand::kLogQueueBytes,
                           kestrand::HeldBytes);
  kestrand::LogIntake intake(queue);
  gelf::ReceiverOptions gelf_options;
  gelf_options.address = options.addr;
  gelf_options.on_message = [&intake](std::string bytes) { intake.Take(std::move(bytes)); };
  gelf_options.on_error = [](std::string_view, std::string_view error) {
    diag::Logf("err: %.*s", static_cast<int>(error.size()), error.data());
  };
  gelf::Receiver receiver(std::move(gelf_options));
  kestrand::Status started = receiver.Start();
  if (!started.ok()) diag::Fatalf("GELF server failed: %s", started.error().c_str());
  if (receiver.receive_buffer() < gelf::ReceiverLimits{}.socket_receive_buffer) {
    diag::Logf("GELF receive buffer: %d bytes granted", receiver.receive_buffer());
  }

  // 15.
  kestrand::LogConsumer consumer(**app_db, queue);
  consumer.Run();
}
