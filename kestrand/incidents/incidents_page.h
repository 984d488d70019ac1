// The incidents page, "/incidents/": what went wrong today, newest first,
// and live. Above the list, "Robot or field?" for the day
// (day_summary_view.h); then a filter form (field, team, kind) and the
// day's incidents a page at a time, each with its field, station, team
// (linked to its page), kind, start, length ("ongoing" and its running
// length while it lasts), worst reading for battery and radio, and a link
// to its match's timeline at that moment ("/matches/1-1-5?at=12345").
// static/incidents.js adds new incidents on top as the live stream sends
// them, ends the ongoing ones, keeps the running lengths going and draws
// the bar chart. "Today" is the local date of the stored times.
//
// Everything comes from the incident index in memory. A bad parameter
// answers 400 in plain text; while the index is being built the page says
// so (200); with field logging off the path answers 503.
//
// Threads: made by the start-up thread, then served on the I/O threads,
// several at once (the index locks); nothing changes after New.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/fieldindex/incident_index.h"
#include "kestrand/http/handler.h"
#include "kestrand/web/template_set.h"

namespace incidents {

inline constexpr std::string_view kIncidentsPath = "/incidents/";

// "Link lost", "Low battery", "Poor radio", "Field silent" ("No link" for
// the state).
std::string_view KindWord(problems::ProblemKind kind);

// "/matches/1-1-5?at=12345": the incident's match timeline at its start.
std::string TimelineHref(const fieldindex::Incident& incident);

// The local wall-clock time now in milliseconds, counted as
// logtime::WallClockMillis counts stored times.
using WallClock = std::function<int64_t()>;

class IncidentsPage {
 public:
  // Parses the embedded templates; the parse error otherwise. `index` must
  // outlive the page; `now` tells the day and the running lengths.
  static kestrand::Result<std::unique_ptr<IncidentsPage>> New(
      const fieldindex::IncidentIndex& index, web::NavLinks nav,
      WallClock now = fieldindex::WallClockNowMillis);

  // The "/incidents/" subtree, prefix removed: "" is the page, the rest
  // not found.
  void Serve(http::ResponseWriter& response, const http::Request& request) const;

 private:
  IncidentsPage(const fieldindex::IncidentIndex& index, web::TemplateSet templates, WallClock now)
      : index_(index), templates_(std::move(templates)), now_(std::move(now)) {}

  const fieldindex::IncidentIndex& index_;
  const web::TemplateSet templates_;
  const WallClock now_;
};

// "/incidents/" while field logging is off: 503, saying so.
void ServeIncidentsFieldLogOff(http::ResponseWriter& response, const http::Request& request);

// Embedded by the build (kestran_embed_files).
std::span<const web::TemplateFile> IncidentsTemplates();

}  // namespace incidents
