// The server's metrics, as "/metrics" shows them: each part of the server
// adds its series to the registry once it runs.
//
//   kestrand_gelf_datagrams_received_total
//   kestrand_gelf_messages_stored_total
//   kestrand_gelf_messages_dropped_total{reason}
//   kestrand_field_datagrams_received_total{direction}
//   kestrand_field_datagrams_dropped_total{reason}
//   kestrand_rows_stored_total{database}, kestrand_insert_errors_total{database}
//   kestrand_http_requests_total{route_group,status_class}
//   kestrand_queue_depth{queue}, kestrand_gelf_pending_chunk_sets,
//   kestrand_known_fields, kestrand_open_event_streams{stream},
//   kestrand_match_directory_matches, kestrand_match_directory_bytes,
//   kestrand_match_directory_full, kestrand_match_directory_dropped_total
//   kestrand_team_index_entries, kestrand_team_index_bytes,
//   kestrand_team_index_dropped_total
//   kestrand_incidents_total{kind}, kestrand_incidents_ongoing{kind},
//   kestrand_incident_index_incidents, kestrand_incident_index_bytes,
//   kestrand_incident_index_dropped_total
//   kestrand_commit_duration_seconds{intake}, kestrand_rows_per_commit{intake}
//
// The sources must outlive the registry (all live for the process).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kestrand/applog/log_store.h"
#include "kestrand/fieldindex/field_indexes.h"
#include "kestrand/gelf/receiver.h"
#include "kestrand/http/handler.h"
#include "kestrand/http/router.h"
#include "kestrand/k4fieldlog/field_log_server.h"
#include "kestrand/logindex/log_index.h"
#include "kestrand/metrics/intake_totals.h"
#include "kestrand/metrics/registry.h"

namespace kestrand {

inline constexpr std::string_view kMetricsPath = "/metrics";

// "/metrics": `registry`'s text on each request. Quick and from memory: it
// may run on the I/O thread.
http::Handler MetricsHandler(const metrics::Registry& registry);

// Requests answered by `router`, by route group and status class.
void AddHttpMetrics(metrics::Registry& registry, const http::Router& router);

// The GELF intake: the receiver, the application log queue and its consumer.
void AddApplicationLogMetrics(metrics::Registry& registry, const gelf::Receiver& receiver,
                              const LogQueue& queue, const LogConsumer& consumer);

// The application log's search index: its rows, its lag and its file.
void AddLogIndexMetrics(metrics::Registry& registry, const logindex::LogIndex& index);

// The field receiver, its status table and the indexes it feeds.
void AddFieldLogMetrics(metrics::Registry& registry, k4fieldlog::FieldLogServer& server,
                        fieldindex::FieldIndexes& indexes);

// The GELF intake's totals; the field ones stay 0.
metrics::IntakeTotals ApplicationLogTotals(const gelf::Receiver& receiver,
                                           const LogConsumer& consumer);
// `totals` with the field receiver's added.
metrics::IntakeTotals AddFieldLogTotals(metrics::IntakeTotals totals,
                                        k4fieldlog::FieldLogServer& server);

// Event streams of kind `stream` ("live", "logs") open now.
void AddEventStreamMetric(metrics::Registry& registry, const std::string& stream,
                          std::function<size_t()> open_streams);

}  // namespace kestrand
