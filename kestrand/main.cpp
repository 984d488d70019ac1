// kestrand: collects GELF application logs (print + store), records field
// communication, and serves the field status pages, the match pages, the
// live field status (JSON and an event stream), the live field wall over it,
// the incidents (JSON, and events on the same stream), the application log
// viewer, the server's metrics and a home page of links.
//
// Start-up, on the main thread, in this order:
//   1. announce and read the options (a bad option ends the process);
//   2. the web interface: a port that cannot be used leaves the rest running
//      without it, and without a message;
//   3. the application log database: failing to open it, or to create its
//      table, ends the process; then read-only connections to the same
//      file, for the log viewer and the match pages;
//   4. field logging: the cache folder, the field log database, its
//      receiver and pages, the match pages over it, the incidents, the
//      live field status over its status table and the live wall; a
//      failure before the receiver turns field logging off for the life of
//      the process, a busy field port only stops the receiver; then the
//      home page, summing up both intakes and linking to the pages that
//      are served;
//   5. the GELF receiver: a port that cannot be used ends the process;
//   6. the main thread becomes the consumer of the application log queue,
//      for good.
#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "kestrand/applog/log_intake.h"
#include "kestrand/applog/log_store.h"
#include "kestrand/base/diag_log.h"
#include "kestrand/base/platform.h"
#include "kestrand/cache_dir.h"
#include "kestrand/db/database.h"
#include "kestrand/fieldindex/field_indexes.h"
#include "kestrand/gelf/receiver.h"
#include "kestrand/home/home_page.h"
#include "kestrand/http/router.h"
#include "kestrand/http/server.h"
#include "kestrand/incidents/incident_events.h"
#include "kestrand/incidents/incidents_api.h"
#include "kestrand/incidents/incidents_page.h"
#include "kestrand/k4fieldlog/field_log_database.h"
#include "kestrand/k4fieldlog/field_log_server.h"
#include "kestrand/live/live_api.h"
#include "kestrand/live_wall/live_wall_page.h"
#include "kestrand/logindex/log_index.h"
#include "kestrand/logs/log_viewer.h"
#include "kestrand/matches/match_pages.h"
#include "kestrand/metrics/registry.h"
#include "kestrand/options.h"
#include "kestrand/ports.h"
#include "kestrand/routes/route_table.h"
#include "kestrand/server_metrics.h"
#include "kestrand/teams/team_pages.h"

#if KESTRAN_HAVE_MALLOPT
#include <malloc.h>
#endif

namespace {

// GELF messages may be up to 8 MiB. By default the C library raises its
// mapping threshold after the first large buffer is freed and serves later
// ones from its heaps, which then stay grown: a burst of large messages
// left up to a couple of hundred MiB resident for good. A fixed threshold
// hands every large buffer back to the system when it is freed (at the cost
// of fresh pages for each: a message of 8 MiB takes about three times as
// long to handle).
void ReturnLargeBuffersWhenFreed() {
#if KESTRAN_HAVE_MALLOPT
  // Buffers from this size up are mapped and unmapped on their own.
  constexpr int kMmapThresholdBytes = 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
#endif
}

// Every connection of the web interface is a descriptor.
void RaiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Mounts the route table's rows of `feature`; a row that cannot be mounted
// is a fault of the table, which stops the process.
void MountRoutes(http::Router& router, routes::Feature feature, const routes::Features& features) {
  kestrand::Status mounted = routes::Mount(router, feature, features);
  if (!mounted.ok()) diag::Fatalf("%s", mounted.error().c_str());
}

// The field log database and what runs on it; all stay for the life of the
// process (members in this order, so each goes before what it reads).
struct FieldLogging {
  std::unique_ptr<db::Database> database;
  std::unique_ptr<fieldindex::FieldIndexes> indexes;
  std::unique_ptr<k4fieldlog::FieldLogServer> server;
  std::unique_ptr<matches::MatchPages> match_pages;
  std::unique_ptr<teams::TeamPages> team_pages;
  std::unique_ptr<incidents::IncidentsPage> incidents_page;
  std::unique_ptr<incidents::IncidentsApi> incidents_api;
  // Before the live API: its publisher reads the events until it stops.
  std::unique_ptr<incidents::IncidentEvents> incident_events;
  std::unique_ptr<live::LiveApi> live_api;
  std::unique_ptr<live_wall::LiveWallPage> live_wall;
  std::string path;  // of `database`, said once every page is served
};

// The field log object over `field_db`, its receiver on the field port
// (feeding `indexes`) and its pages under "/fields/". Templates that cannot
// be parsed stop the process; a field port that cannot be bound is reported
// and the pages serve what is stored.
std::unique_ptr<k4fieldlog::FieldLogServer> StartFieldLogServer(db::Database& field_db,
                                                                fieldindex::FieldIndexes& indexes,
                                                                http::Router& router) {
  k4fieldlog::ReceiverOptions options;
  options.port = kestrand::kFieldPort;  // every address
  options.listeners = indexes.listeners();
  kestrand::Result<std::unique_ptr<k4fieldlog::FieldLogServer>> made =
      k4fieldlog::FieldLogServer::New(field_db, options, indexes.stretches());
  if (!made.ok()) diag::Fatalf("%s", made.error().c_str());
  std::unique_ptr<k4fieldlog::FieldLogServer> server = std::move(made).value();
  kestrand::Status receiving = server->StartReceiver();
  if (!receiving.ok()) {
    diag::Logf("K4 receiver failed: %s", receiving.error().c_str());
  } else if (server->receiver().receive_buffer() < options.socket_receive_buffer) {
    diag::Logf("K4 receive buffer: %d bytes granted", server->receiver().receive_buffer());
  }
  MountRoutes(router, routes::Feature::kFieldLog, {.field_log = server.get()});
  return server;
}

// The match list, timelines and CSV links over the match directory and the
// field log's rows. Templates that cannot be parsed stop the process.
std::unique_ptr<matches::MatchPages> MountMatchPages(k4fieldlog::FieldLogServer& server,
                                                     fieldindex::FieldIndexes& indexes,
                                                     logs::LogReader& log_reader,
                                                     http::Router& router) {
  kestrand::Result<std::unique_ptr<matches::MatchPages>> made = matches::MatchPages::New(
      std::make_unique<matches::DirectoryCatalog>(indexes.directory(), &indexes.teams()),
      server.rows(), log_reader, routes::NavLinks(true));
  if (!made.ok()) diag::Fatalf("%s", made.error().c_str());
  std::unique_ptr<matches::MatchPages> pages = std::move(made).value();
  MountRoutes(router, routes::Feature::kMatchPages, {.match_pages = pages.get()});
  return pages;
}

// The team pages over the team index; templates that cannot be parsed stop
// the process.
std::unique_ptr<teams::TeamPages> MountTeamPages(fieldindex::TeamIndex& teams,
                                                 http::Router& router) {
  kestrand::Result<std::unique_ptr<teams::TeamPages>> made =
      teams::TeamPages::New(teams, routes::NavLinks(true));
  if (!made.ok()) diag::Fatalf("%s", made.error().c_str());
  std::unique_ptr<teams::TeamPages> pages = std::move(made).value();
  MountRoutes(router, routes::Feature::kTeams, {.team_pages = pages.get()});
  return pages;
}

// The incidents page over the incident index; a template that cannot be
// parsed stops the process.
std::unique_ptr<incidents::IncidentsPage> MountIncidentsPage(fieldindex::IncidentIndex& index,
                                                             http::Router& router) {
  kestrand::Result<std::unique_ptr<incidents::IncidentsPage>> made =
      incidents::IncidentsPage::New(index, routes::NavLinks(true));
  if (!made.ok()) diag::Fatalf("%s", made.error().c_str());
  std::unique_ptr<incidents::IncidentsPage> page = std::move(made).value();
  MountRoutes(router, routes::Feature::kIncidentsPage, {.incidents_page = page.get()});
  return page;
}

// "/api/incidents" over the incident index.
std::unique_ptr<incidents::IncidentsApi> MountIncidentsApi(const fieldindex::IncidentIndex& index,
                                                           http::Router& router) {
  auto api = std::make_unique<incidents::IncidentsApi>(index);
  MountRoutes(router, routes::Feature::kIncidentsApi, {.incidents_api = api.get()});
  return api;
}

// The live wall at "/live/"; a template that cannot be parsed stops the
// process.
std::unique_ptr<live_wall::LiveWallPage> MountLiveWall(http::Router& router) {
  kestrand::Result<std::unique_ptr<live_wall::LiveWallPage>> made =
      live_wall::LiveWallPage::New(k4fieldlog::kFieldsPrefix, routes::NavLinks(true));
  if (!made.ok()) diag::Fatalf("%s", made.error().c_str());
  std::unique_ptr<live_wall::LiveWallPage> page = std::move(made).value();
  MountRoutes(router, routes::Feature::kLiveWall, {.live_wall = page.get()});
  return page;
}

// Phase 4. Any failure before the field log server starts turns field
// logging off for the life of the process.
FieldLogging StartFieldLog(http::Router& router, metrics::Registry& registry,
                           logs::LogReader& log_reader) {
  FieldLogging logging;
  kestrand::Result<std::string> cache = kestrand::UserCacheDir();
  if (!cache.ok()) {
    diag::Logf("Error getting user cache dir: %s", cache.error().c_str());
    return logging;
  }
  const std::string folder = kestrand::FieldLogFolder(*cache);
  // A failure here shows up when the schema opens the file.
  (void)kestrand::MakeFolders(folder);
  const std::string path = folder + "/" + k4fieldlog::kFieldLogFileName;

  kestrand::Result<std::unique_ptr<db::Database>> opened = db::Database::Open(path);
  if (!opened.ok()) {
    diag::Logf("Error opening K4 log database: %s", opened.error().c_str());
    return logging;
  }
  logging.database = std::move(opened).value();
  kestrand::Status schema = k4fieldlog::CreateFieldLogSchema(*logging.database);
  if (!schema.ok()) {
    diag::Logf("Error creating K4 schema: %s", schema.error().c_str());
    return logging;
  }
  // Built before the receiver starts: the build reads the rows stored until
  // now, the receiver records the rest.
  logging.indexes = std::make_unique<fieldindex::FieldIndexes>();
  logging.indexes->Build(*logging.database);
  logging.server = StartFieldLogServer(*logging.database, *logging.indexes, router);
  logging.match_pages = MountMatchPages(*logging.server, *logging.indexes, log_reader, router);
  logging.team_pages = MountTeamPages(logging.indexes->teams(), router);
  logging.incidents_page = MountIncidentsPage(logging.indexes->incidents(), router);
  logging.incidents_api = MountIncidentsApi(logging.indexes->incidents(), router);
  logging.incident_events =
      std::make_unique<incidents::IncidentEvents>(logging.indexes->incidents());
  logging.live_api = std::make_unique<live::LiveApi>(logging.server->log().status());
  // The live stream carries each incident as it starts and as it ends.
  logging.live_api->hub().AddSource(logging.incident_events.get());
  MountRoutes(router, routes::Feature::kLiveApi, {.live_api = logging.live_api.get()});
  logging.live_wall = MountLiveWall(router);
  kestrand::AddFieldLogMetrics(registry, *logging.server, *logging.indexes);
  live::EventHub& hub = logging.live_api->hub();
  kestrand::AddEventStreamMetric(registry, "live", [&hub] { return hub.open_streams(); });
  logging.path = path;
  return logging;
}

// The page at "/", summing up `field_logging` (when it runs) and the GELF
// intake, and linking to the pages served; templates that cannot be parsed
// stop the process.
std::unique_ptr<home::HomePage> MountHomePage(const FieldLogging& field_logging,
                                              const gelf::Receiver& receiver,
                                              const kestrand::LogConsumer& consumer,
                                              http::Router& router) {
  k4fieldlog::FieldLogServer* field_log = field_logging.server.get();
  home::SummarySources sources;
  sources.errors = &consumer.errors();
  sources.intake = [&receiver, &consumer, field_log] {
    const metrics::IntakeTotals gelf = kestrand::ApplicationLogTotals(receiver, consumer);
    return field_log == nullptr ? gelf : kestrand::AddFieldLogTotals(gelf, *field_log);
  };
  if (field_log != nullptr) {
    sources.status = &field_log->log().status();
    sources.directory = &field_logging.indexes->directory();
    sources.incidents = &field_logging.indexes->incidents();
  }
  const bool on = field_log != nullptr;
  kestrand::Result<std::unique_ptr<home::HomePage>> made =
      home::HomePage::New(routes::HomeLinks(on), routes::NavLinks(on), std::move(sources));
  if (!made.ok()) diag::Fatalf("%s", made.error().c_str());
  std::unique_ptr<home::HomePage> page = std::move(made).value();
  MountRoutes(router, routes::Feature::kHome, {.home_page = page.get()});
  return page;
}

// Phase 2. The router, the metrics and the server live as long as the
// process.
void StartWebInterface(http::Router& router, metrics::Registry& registry,
                       std::unique_ptr<http::Server>& server) {
  MountRoutes(router, routes::Feature::kWebInterface, {.registry = &registry});
  kestrand::AddHttpMetrics(registry, router);
  server = http::ServeRouter(router);
  if (server->Listen(kestrand::EveryInterface(kestrand::kHttpPort)).ok()) server->Start();
}

// Phase 3.
std::unique_ptr<db::Database> OpenApplicationLog(const std::string& file) {
  kestrand::Result<std::unique_ptr<db::Database>> app_db = db::Database::Open(file);
  if (!app_db.ok()) diag::Fatalf("%s", app_db.error().c_str());
  kestrand::Status schema = kestrand::CreateLogSchema(**app_db);
  if (!schema.ok()) diag::Fatalf("error creating schema: %s", schema.error().c_str());
  diag::Logf("Log: %s", file.c_str());
  return std::move(app_db).value();
}

// The application log's read-only connections (the consumer's writer is
// never borrowed), shared by the log viewer and the match pages, which take
// turns on them.
struct LogReading {
  std::unique_ptr<db::Database> database;
  std::unique_ptr<logs::LogReader> reader;  // after `database`: goes first
};

LogReading OpenLogReader(const std::string& file, logindex::LogIndex& index) {
  LogReading reading;
  db::DatabaseOptions options;
  options.read_only = true;
  // Each lease stays on the one thread that searches or polls with it.
  options.serialized = false;
  options.cache_kib = logs::kReaderCacheKib;
  options.max_idle_connections = logs::kReaderConnectionsKept;
  kestrand::Result<std::unique_ptr<db::Database>> database = db::Database::Open(file, options);
  if (!database.ok()) diag::Fatalf("%s", database.error().c_str());
  reading.database = std::move(database).value();
  reading.reader =
      std::make_unique<logs::LogReader>(*reading.database, logs::SearchLimits{}, &index);
  return reading;
}

// The log viewer at "/logs/", "/api/logs" and "/logs/events" over `reader`;
// a template that cannot be parsed stops the process.
std::unique_ptr<logs::LogViewer> MountLogViewer(logs::LogReader& reader, bool field_log,
                                                http::Router& router, metrics::Registry& registry) {
  kestrand::Result<std::unique_ptr<logs::LogViewer>> made =
      logs::LogViewer::New(reader, routes::NavLinks(field_log));
  if (!made.ok()) diag::Fatalf("%s", made.error().c_str());
  std::unique_ptr<logs::LogViewer> viewer = std::move(made).value();
  MountRoutes(router, routes::Feature::kLogViewer, {.log_viewer = viewer.get()});
  logs::LogFollower& follower = viewer->follower();
  kestrand::AddEventStreamMetric(registry, "logs", [&follower] { return follower.open_streams(); });
  return viewer;
}

// The GELF receiver, not yet started: its workers decode complete messages
// onto `intake`'s queue, in the order they came; its errors become "err:"
// lines.
std::unique_ptr<gelf::Receiver> MakeGelfReceiver(const std::string& address,
                                                 kestrand::LogIntake& intake) {
  gelf::ReceiverOptions options;
  options.address = address;
  options.make_sink = [&intake] { return intake.NewSink(); };
  options.on_error = [](std::string_view, std::string_view error) {
    diag::Logf("err: %.*s", static_cast<int>(error.size()), error.data());
  };
  return std::make_unique<gelf::Receiver>(std::move(options));
}

// Phase 5.
void StartGelfReceiver(gelf::Receiver& receiver) {
  kestrand::Status started = receiver.Start();
  if (!started.ok()) diag::Fatalf("GELF server failed: %s", started.error().c_str());
  if (receiver.receive_buffer() < gelf::ReceiverLimits{}.socket_receive_buffer) {
    diag::Logf("GELF receive buffer: %d bytes granted", receiver.receive_buffer());
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  ReturnLargeBuffersWhenFreed();
  diag::Log("Log server starting");
  const kestrand::ParsedOptions parsed = kestrand::ParseOptions(argc, argv);
  if (parsed.exit_status.has_value()) {
    std::fputs(parsed.message.c_str(),
               parsed.stream == kestrand::MessageStream::kStandardOutput ? stdout : stderr);
    return *parsed.exit_status;
  }
  const kestrand::Options& options = parsed.options;
  RaiseFileLimit();

  metrics::Registry registry;
  http::Router router(routes::RouteGroups());
  std::unique_ptr<http::Server> http_server;
  StartWebInterface(router, registry, http_server);

  const std::unique_ptr<db::Database> app_db = OpenApplicationLog(options.file);

  // The search index beside the log, kept from the committed rows by a
  // thread of its own, off the intake's path.
  logindex::IndexerOptions indexer;
  indexer.reader_cache_kib = logs::kReaderCacheKib;
  logindex::LogIndex log_index(options.file, indexer);
  log_index.Start();
  kestrand::AddLogIndexMetrics(registry, log_index);
  const LogReading log_reading = OpenLogReader(options.file, log_index);
  const FieldLogging field_logging = StartFieldLog(router, registry, *log_reading.reader);
  // Every page's bar links what runs, so the pages that do not need field
  // logging are made once it is known.
  const bool field_log = field_logging.server != nullptr;
  // Without field logging the team and incident paths say so rather than
  // "not found".
  if (!field_log) {
    MountRoutes(router, routes::Feature::kTeams, {});
    MountRoutes(router, routes::Feature::kIncidentsPage, {});
    MountRoutes(router, routes::Feature::kIncidentsApi, {});
  }
  const std::unique_ptr<logs::LogViewer> log_viewer =
      MountLogViewer(*log_reading.reader, field_log, router, registry);

  // The GELF intake is made before the home page, which sums it up, and
  // runs from phase 5 on.
  kestrand::LogQueue queue(kestrand::kLogQueueCapacity, kestrand::kLogQueueBytes,
                           kestrand::HeldBytes);
  kestrand::LogIntake intake(queue);
  kestrand::LogConsumer consumer(*app_db, queue);
  const std::unique_ptr<gelf::Receiver> receiver = MakeGelfReceiver(options.addr, intake);
  const std::unique_ptr<home::HomePage> home_page =
      MountHomePage(field_logging, *receiver, consumer, router);
  // The field log's line comes once every page is mounted: who waits for it
  // finds them all. Nothing is printed in between, so the order is kept.
  if (field_log) diag::Logf("K4 log: %s", field_logging.path.c_str());

  StartGelfReceiver(*receiver);
  kestrand::AddApplicationLogMetrics(registry, *receiver, queue, consumer);
  consumer.Run();
}
