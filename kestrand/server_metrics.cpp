/*
 * Connects the counters and measurements of the intakes, the indexes and the HTTP router to a
 * metrics registry, and serves that registry's text. The Add functions hand over counters,
 * histograms or small callbacks that read their source when called, so a series follows its source
 * after set-up. Some metric families are filled by several calls, of which only the first carries
 * the help text, so the order of those calls matters. The two totals functions read the same
 * intake counters at once and return plain numbers; the application log's result can be passed on
 * to have the field log's figures added.
 */
#include "kestrand/server_metrics.h"

#include <array>
#include <string>
#include <utility>

#include "kestrand/fieldindex/incident_index.h"
#include "kestrand/problems/problem_kind.h"

namespace kestrand {
namespace {

// These two are values of the `database` label, passed to AddWriterMetrics so that both writers
// share the same families and differ only by label.
constexpr char kApplicationLog[] = "application_log";
constexpr char kFieldLog[] = "field_log";

// A gauge read from a count.
std::function<double()> Reading(std::function<size_t()> count) {
  // The count is moved into the returned callback, which therefore owns it and can be called long
  // after this function has returned. What the count itself captured by reference must still be
  // alive at each call.
  return [count = std::move(count)] { return static_cast<double>(count()); };
}

// Rows, errors and commits of one database's writer.
void AddWriterMetrics(metrics::Registry& registry, const char* database, const char* intake,
                      const db::WriterStats& stats) {
  // Called once for each writer, with the same names and help text; the labels alone keep the two
  // sets of series apart. The row counters are labelled by database, the commit histograms below
  // by intake, so a query that joins them must map "application_log" to "gelf" and "field_log" to
  // "field".
  registry.AddCounter("kestrand_rows_stored_total", "Rows committed to each database.",
                      {{"database", database}}, stats.rows_stored);
  registry.AddCounter("kestrand_insert_errors_total",
                      "Rows lost to a database error, each with its \"insert error:\" line.",
                      {{"database", database}}, stats.insert_errors);
  registry.AddHistogram("kestrand_commit_duration_seconds",
                        "How long each COMMIT of an intake's rows took.", {{"intake", intake}},
                        stats.commit_seconds);
  registry.AddHistogram("kestrand_rows_per_commit", "Rows each COMMIT of an intake carried.",
                        {{"intake", intake}}, stats.rows_per_commit);
}

// The GELF intake's drop counters, by their reason label.
using ReasonCounter = std::pair<const char*, const metrics::Counter*>;
// Used both for the labelled series and for the sum in ApplicationLogTotals, so a reason added
// here reaches both. The array size must grow with the list.
std::array<ReasonCounter, 5> GelfDropCounters(const gelf::GelfStats& gelf) {
  // The pairs point at the counters inside `gelf` and copy no value, so they are valid only as
  // long as that object is, and each read through them gives the current count.
  return {{
      {"decompression", &gelf.dropped_decompression},
      {"chunk_error", &gelf.dropped_chunk_error},
      {"chunk_set_expired", &gelf.dropped_chunk_set_expired},
      {"chunk_set_evicted", &gelf.dropped_chunk_set_evicted},
      {"over_limit", &gelf.dropped_over_limit},
  }};
}

// The incidents by kind, of the kinds an incident can be (noLink is a
// state only). No label by field: a flood of field numbers must not make
// series without bound.
void AddIncidentMetrics(metrics::Registry& registry, const fieldindex::IncidentIndex& incidents) {
  // Both help texts are variables because the loop registers one series per kind in each family
  // and blanks them after the first one.
  std::string_view total_help =
      "Incidents started, by kind: those the start-up read of the field log found, then each "
      "as it starts.";
  std::string_view ongoing_help = "Incidents going on now, by kind.";
  for (const problems::ProblemKind kind : problems::kAllProblemKinds) {
    // The skip comes before the help texts are blanked, so even if this kind came first in the
    // list, the first registered kind would still carry the help.
    if (kind == problems::ProblemKind::kNoLink) continue;
    // The enum value doubles as the position in the per-kind arrays of the incident index, so the
    // two must keep the same order.
    const auto at = static_cast<size_t>(kind);
    const metrics::Labels labels = {{"kind", std::string(problems::ProblemName(kind))}};
    // `at` is captured by value because it ends with this loop pass, while the index is captured
    // by reference. The array is fetched anew at each call, so the callback gives the count of
    // that moment.
    registry.AddCounter("kestrand_incidents_total", total_help, labels,
                        [&incidents, at] { return incidents.started_total()[at]; });
    registry.AddGauge("kestrand_incidents_ongoing", ongoing_help, labels,
                      [&incidents, at] { return static_cast<double>(incidents.ongoing()[at]); });
    total_help = ongoing_help = "";  // each family's help is written once
  }
  // From here on the figures cover the index as a whole and have no kind label, so they are
  // registered once, outside the loop.
  registry.AddGauge("kestrand_incident_index_incidents",
                    "Incidents in the in-memory incident index.", {},
                    Reading([&incidents] { return incidents.size(); }));
  registry.AddGauge("kestrand_incident_index_bytes",
                    "Memory the in-memory incident index takes, about.", {},
                    Reading([&incidents] { return incidents.MemoryBytes(); }));
  registry.AddCounter("kestrand_incident_index_dropped_total",
                      "Incidents the incident index dropped to stay within its bounds.", {},
                      [&incidents] { return incidents.dropped_total(); });
}

}  // namespace

http::Handler MetricsHandler(const metrics::Registry& registry) {
  // The handler keeps only a reference, so the registry must outlive it. Series added after the
  // handler was made are still shown, as the text is rendered anew for each request.
  return [&registry](http::ResponseWriter& response, const http::Request&) {
    const std::string text = registry.Render();
    response.SetHeader("Content-Type", metrics::kTextContentType);
    // Keeps caches from storing an answer, since a stored copy would show old figures as if they
    // were current.
    response.SetHeader("Cache-Control", "no-store");
    response.Write(text);
  };
}

void AddHttpMetrics(metrics::Registry& registry, const http::Router& router) {
  const http::RequestCounts& counts = router.request_counts();
  // Registers the full grid of groups and status classes up front, so a pair has its series before
  // its first request. With 3 groups and 5 classes that would be 15 series; the number depends on
  // the route groups and not on the paths clients ask for.
  for (size_t group = 0; group < counts.groups().size(); ++group) {
    for (size_t status = 0; status < http::kStatusClasses.size(); ++status) {
      registry.AddCounter("kestrand_http_requests_total",
                          "HTTP requests answered, by route group and status class.",
                          {{"route_group", counts.groups()[group]},
                           {"status_class", std::string(http::kStatusClasses[status])}},
                          counts.counter(group, status));
    }
  }
}

void AddApplicationLogMetrics(metrics::Registry& registry, const gelf::Receiver& receiver,
                              const LogQueue& queue, const LogConsumer& consumer) {
  const gelf::GelfStats& gelf = receiver.stats();
  registry.AddCounter("kestrand_gelf_datagrams_received_total",
                      "GELF datagrams read off the socket, chunks included.", {}, gelf.datagrams);
  // This is the same counter that AddWriterMetrics registers as rows stored for the application
  // log database, so adding the two families together would count each row twice.
  registry.AddCounter("kestrand_gelf_messages_stored_total",
                      "GELF messages stored in the application log database.", {},
                      consumer.stats().rows_stored);
  // The same help text goes with each reason here, unlike the families below that give it once and
  // then pass an empty one.
  for (const auto& [reason, counter] : GelfDropCounters(gelf)) {
    registry.AddCounter("kestrand_gelf_messages_dropped_total",
                        "GELF messages (or single chunks) dropped before the queue, by reason.",
                        {{"reason", reason}}, *counter);
  }
  AddWriterMetrics(registry, kApplicationLog, "gelf", consumer.stats());
  // The handoff depth and the log queue's size are two series of one family. This call carries the
  // help and the next passes an empty text, so they must stay in this order.
  registry.AddGauge("kestrand_queue_depth", "Items waiting in each queue of the intake.",
                    {{"queue", "gelf_handoff"}},
                    Reading([&receiver] { return receiver.handoff_depth(); }));
  registry.AddGauge("kestrand_queue_depth", "", {{"queue", "application_log"}},
                    Reading([&queue] { return queue.Size(); }));
  registry.AddGauge("kestrand_gelf_pending_chunk_sets",
                    "Chunked GELF messages waiting for more chunks.", {},
                    Reading([&receiver] { return receiver.pending_chunk_sets(); }));
}

void AddLogIndexMetrics(metrics::Registry& registry, const logindex::LogIndex& index) {
  // These callbacks convert straight to double and don't go through Reading, whose count is a
  // size_t, so a signed value keeps its sign.
  registry.AddGauge("kestrand_log_index_rows", "Application log rows in the search index.", {},
                    [&index] { return static_cast<double>(index.rows()); });
  registry.AddGauge("kestrand_log_index_lag_rows",
                    "Committed application log rows not yet in the search index.", {},
                    [&index] { return static_cast<double>(index.lag_rows()); });
  registry.AddGauge("kestrand_log_index_bytes",
                    "Bytes of the search index's file, its write-ahead log included.", {},
                    [&index] { return static_cast<double>(index.file_bytes()); });
}

void AddFieldLogMetrics(metrics::Registry& registry, k4fieldlog::FieldLogServer& server,
                        fieldindex::FieldIndexes& indexes) {
  // The server's receiver holds the counters for both directions, the drops and the writer, so one
  // reference serves the calls down to AddWriterMetrics.
  const k4fieldlog::ReceiverStats& field = server.receiver().stats();
  registry.AddCounter("kestrand_field_datagrams_received_total",
                      "Field datagrams stored, by direction class.",
                      {{"direction", "status_report"}}, field.status_reports);
  // Second series of the family above, hence the empty help text; it has to stay after the status
  // report series.
  registry.AddCounter("kestrand_field_datagrams_received_total", "", {{"direction", "other"}},
                      field.other_datagrams);
  std::string_view dropped_help = "Field datagrams dropped, by reason.";
  for (const k4fieldlog::DropReason reason : k4fieldlog::kDropReasons) {
    registry.AddCounter("kestrand_field_datagrams_dropped_total", dropped_help,
                        {{"reason", std::string(k4fieldlog::MetricReason(reason))}},
                        field.dropped_by(reason));
    dropped_help = "";  // the family's help is written once
  }
  AddWriterMetrics(registry, kFieldLog, "field", field.writer);
  // The callbacks below capture `table`, `directory` and `teams` by reference. Each of these is
  // itself a reference, so the callbacks refer to the server's or the indexes' objects and not to
  // locals that end with this function.
  const k4fieldlog::StatusTable& table = server.log().status();
  registry.AddGauge("kestrand_known_fields", "Fields that have sent a status report.", {},
                    Reading([&table] { return table.FieldCount(); }));
  const fieldindex::MatchDirectory& directory = indexes.directory();
  registry.AddGauge("kestrand_match_directory_matches",
                    "Match identities in the in-memory match directory.", {},
                    Reading([&directory] { return directory.MatchCount(); }));
  registry.AddGauge("kestrand_match_directory_bytes",
                    "Memory the in-memory match directory takes, about.", {},
                    Reading([&directory] { return directory.MemoryBytes(); }));
  // Derived from the drop counter and not from the current size: with 0 drops it reads 0, with 3
  // it reads 1, and it stays 1 even if the directory shrinks later.
  registry.AddGauge(
      "kestrand_match_directory_full",
      "1 once the match directory has dropped match identities to stay within its "
      "bounds, else 0.",
      {}, Reading([&directory] { return directory.dropped_total().value() > 0 ? 1 : 0; }));
  registry.AddCounter("kestrand_match_directory_dropped_total",
                      "Match identities the match directory dropped to stay within its bounds.", {},
                      directory.dropped_total());
  const fieldindex::TeamIndex& teams = indexes.teams();
  registry.AddGauge("kestrand_team_index_entries",
                    "Entries (match, field, station, team) in the in-memory team index.", {},
                    Reading([&teams] { return teams.EntryCount(); }));
  registry.AddGauge("kestrand_team_index_bytes", "Memory the in-memory team index takes, about.",
                    {}, Reading([&teams] { return teams.MemoryBytes(); }));
  registry.AddCounter("kestrand_team_index_dropped_total",
                      "Matches the team index dropped to stay within its bounds.", {},
                      teams.dropped_total());
  AddIncidentMetrics(registry, indexes.incidents());
}

metrics::IntakeTotals ApplicationLogTotals(const gelf::Receiver& receiver,
                                           const LogConsumer& consumer) {
  metrics::IntakeTotals totals;
  totals.gelf_stored = consumer.stats().rows_stored.value();
  // Adds up the reasons, so drops of 2, 0, 1, 0 and 4 give 7. Rows lost later to a database error
  // are counted in the writer's insert errors and are not part of this sum.
  for (const auto& [reason, counter] : GelfDropCounters(receiver.stats())) {
    totals.gelf_dropped += counter->value();
  }
  return totals;
}

metrics::IntakeTotals AddFieldLogTotals(metrics::IntakeTotals totals,
                                        k4fieldlog::FieldLogServer& server) {
  const k4fieldlog::ReceiverStats& field = server.receiver().stats();
  // Stored rows are overwritten here, while the drops below are added to what `totals` already
  // holds. Pass totals whose field drops are still 0, or the earlier ones are counted again.
  totals.field_stored = field.writer.rows_stored.value();
  for (const k4fieldlog::DropReason reason : k4fieldlog::kDropReasons) {
    totals.field_dropped += field.dropped_by(reason).value();
  }
  return totals;
}

void AddEventStreamMetric(metrics::Registry& registry, const std::string& stream,
                          std::function<size_t()> open_streams) {
  // Called once per kind of stream, with the label keeping the kinds apart. The callback is moved
  // into the gauge, so whatever it refers to must live as long as the registry.
  registry.AddGauge("kestrand_open_event_streams", "Server-Sent Event streams open now.",
                    {{"stream", stream}}, Reading(std::move(open_streams)));
}

}  // namespace kestrand
