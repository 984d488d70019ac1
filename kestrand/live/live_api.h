// The live field status API, as the route table places it:
//   /api/fields                  every field's latest report (JSON)
//   /api/fields/<set>/<field>    one field's (JSON); 404 when it never
//                                reported, 400 when a number is malformed
//   /api/events                  the live event stream (event_hub.h)
// Entries are field_entry_json.h's; errors are {"error": "..."} objects.
//
// Threads: made by the start-up thread; every handler may run on
// the HTTP server's I/O threads (they copy from memory, or open a stream,
// and never wait). Must outlive the server's serving, and go before the
// status table.
#pragma once

#include <string_view>

#include "kestrand/http/handler.h"
#include "kestrand/k4fieldlog/status_table.h"
#include "kestrand/live/event_hub.h"

namespace live {

inline constexpr std::string_view kFieldsApiPath = "/api/fields";
inline constexpr std::string_view kFieldApiPrefix = "/api/fields/";
inline constexpr std::string_view kEventsApiPath = "/api/events";

class LiveApi {
 public:
  explicit LiveApi(k4fieldlog::StatusTable& table, EventHubOptions options = {})
      : table_(table), hub_(table, options) {}

  // "/api/fields", and a path below "/api/fields/" with that prefix removed.
  void ServeFieldList(http::ResponseWriter& response, const http::Request& request) const;
  void ServeField(http::ResponseWriter& response, const http::Request& request) const;
  // "/api/events".
  void ServeEvents(http::ResponseWriter& response, const http::Request& request);

  EventHub& hub() { return hub_; }

 private:
  const k4fieldlog::StatusTable& table_;
  EventHub hub_;
};

}  // namespace live
