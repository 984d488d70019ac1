/*
 * Answers the requests about one match. Resolve turns the name into a key and asks the catalog;
 * ReadSeries loads the reports where they are needed, and the log window comes from the catalog's
 * summary or, failing that, from those reports. Resolve and ReadSeries write the error reply
 * themselves and return nothing on failure, so a caller must return at once without writing again.
 * The handlers keep no state between requests, and pick plain text or JSON errors by the function
 * they pass as `error`.
 */
#include "kestrand/matches/match_handlers.h"

#include <optional>
#include <string>

#include "kestrand/base/diag_log.h"
#include "kestrand/http/json_reply.h"
#include "kestrand/http/status_codes.h"
#include "kestrand/k4fieldlog/matchquery.h"
#include "kestrand/logs/log_filter.h"
#include "kestrand/logs/log_json.h"
#include "kestrand/matches/match_events.h"
#include "kestrand/match_naming/match_identity.h"
#include "kestrand/matches/match_json.h"
#include "kestrand/matches/match_logs.h"
#include "kestrand/matches/match_series.h"
#include "kestrand/matches/timeline_page.h"
#include "kestrand/web/form_values.h"
#include "kestrand/web/page_reply.h"

namespace matches {
namespace {

// How a handler answers an error: plain text or a JSON object.
using ErrorReply = void (*)(http::ResponseWriter&, int, std::string_view);

// A match the name names and the catalog does not rule out, with what the
// catalog knows of it; or nothing once the error reply is written.
struct Named {
  MatchKey key;
  MatchLookup lookup;
};

std::optional<Named> Resolve(http::ResponseWriter& response, const MatchCatalog& catalog,
                             std::string_view name, ErrorReply error) {
  const kestrand::Result<MatchKey> key = ParseMatchName(name);
  // A malformed name stops here with 400, before the catalog is asked.
  if (!key.ok()) {
    error(response, http::kStatusBadRequest, key.error());
    return std::nullopt;
  }
  MatchLookup lookup = catalog.Find(*key);
  // Only kUnknown is a firm no. kNotReady passes on, and ReadSeries settles it by whether any
  // reports turn up.
  if (lookup.state == MatchLookup::State::kUnknown) {
    error(response, http::kStatusNotFound, "no match " + MatchName(*key) + " is recorded");
    return std::nullopt;
  }
  return Named{*key, std::move(lookup)};
}

// The series of a resolved match; nothing once the error reply is written
// (a reading failure, or no reports while the directory could not tell).
std::optional<MatchSeries> ReadSeries(http::ResponseWriter& response, const MatchReaders& readers,
                                      const Named& match, ErrorReply error) {
  SeriesRead read = ReadMatchSeries(readers.rows, match.key);
  if (!read.result.ok()) {
    const std::string text = "reading match " + MatchName(match.key) + ": " + read.result.error();
    diag::Log(text);
    error(response, http::kStatusInternalServerError, text);
    return std::nullopt;
  }
  // A kFound match with no samples is let through; emptiness means 404 only when the catalog could
  // not tell.
  if (match.lookup.state == MatchLookup::State::kNotReady && read.series.samples.empty()) {
    error(response, http::kStatusNotFound, "no match " + MatchName(match.key) + " is recorded");
    return std::nullopt;
  }
  return std::move(read.series);
}

// The application log window of a resolved match: from the directory's
// first and last rows, or while it cannot tell, from the reports'.
std::optional<logs::TimeWindow> LogWindowOf(const Named& match, const MatchSeries& series) {
  // The summary is preferred because it needs no reports; `series` is read only in the other case,
  // which ServeLogsJson relies on.
  if (match.lookup.state == MatchLookup::State::kFound) {
    return MatchLogWindow(match.lookup.summary.first, match.lookup.summary.last);
  }
  return MatchLogWindow(series.first_time, series.last_time);
}

// The first rows of the match's window for its page; a read that fails is
// told on the page, which still shows the match.
TimelineLogs ReadTimelineLogs(const MatchReaders& readers, const Named& match,
                              const MatchSeries& series) {
  TimelineLogs logs;
  logs.window = LogWindowOf(match, series);
  // Without a window there is nothing to read, and neither rows nor an error are set.
  if (!logs.window) return logs;
  logs::WindowRequest request;
  request.window = *logs.window;
  request.rows = kTimelineLogRows;
  kestrand::Result<logs::WindowResult> read = readers.logs.ReadWindow(request);
  if (!read.ok()) {
    // The error text goes in as an argument, not as the format, so a percent sign in it is printed
    // as it is.
    diag::Logf("%s", read.error().c_str());
    logs.error = read.error();
    return logs;
  }
  logs.read = std::move(read).value();
  return logs;
}

}  // namespace

void ServeTimeline(http::ResponseWriter& response, const web::TemplateSet& templates,
                   const MatchReaders& readers, std::string_view name) {
  const std::optional<Named> match = Resolve(response, readers.catalog, name, http::WriteError);
  if (!match) return;
  const std::optional<MatchSeries> series = ReadSeries(response, readers, *match, http::WriteError);
  if (!series) return;
  const std::vector<MatchEvent> events = FindEvents(*series);
  // Points into `match`, which lives to the end of this function; null tells RenderTimeline that
  // the catalog had no summary.
  const MatchSummary* summary =
      match->lookup.state == MatchLookup::State::kFound ? &match->lookup.summary : nullptr;
  // The series is read before this because a kNotReady match takes its log window from it.
  const TimelineLogs logs = ReadTimelineLogs(readers, *match, *series);
  web::WritePageOr500(response,
                      RenderTimeline(templates, match->key, summary, *series, events, logs));
}

void ServeSeriesJson(http::ResponseWriter& response, const MatchReaders& readers,
                     std::string_view name) {
  const std::optional<Named> match = Resolve(response, readers.catalog, name, http::WriteJsonError);
  if (!match) return;
  const std::optional<MatchSeries> series =
      ReadSeries(response, readers, *match, http::WriteJsonError);
  if (!series) return;
  // Only the points are thinned for the chart; SeriesJson gets the full series as well and counts
  // the reports from it.
  http::WriteJson(response, http::kStatusOK,
                  SeriesJson(*series, ChartPoints(series->samples, kMaxChartPoints)));
}

void ServeLogsJson(http::ResponseWriter& response, const MatchReaders& readers,
                   std::string_view name, std::string_view raw_query) {
  // The query is checked first, so a bad one answers 400 without touching the catalog or the rows.
  const kestrand::Result<logs::LogFilter> filter =
      logs::ParseLogFilter(web::ParseURLEncoded(raw_query));
  if (!filter.ok()) {
    http::WriteJsonError(response, http::kStatusBadRequest, filter.error());
    return;
  }
  const std::optional<Named> match = Resolve(response, readers.catalog, name, http::WriteJsonError);
  if (!match) return;
  std::optional<logs::TimeWindow> window;
  if (match->lookup.state == MatchLookup::State::kFound) {
    // A found match needs no series here, so an empty one is passed and its reports are not read.
    window = LogWindowOf(*match, MatchSeries{});
  } else {
    const std::optional<MatchSeries> series =
        ReadSeries(response, readers, *match, http::WriteJsonError);
    if (!series) return;
    window = LogWindowOf(*match, *series);
  }
  // Unlike the timeline page, which still shows the match, this reply has only log rows to give,
  // so a missing window is a 404.
  if (!window) {
    http::WriteJsonError(response, http::kStatusNotFound,
                         "match " + MatchName(match->key) + " has no time to find its log rows by");
    return;
  }
  logs::WindowRequest request;
  request.window = *window;
  request.after = filter->after;
  request.max_level = filter->max_level;
  const kestrand::Result<logs::WindowResult> read = readers.logs.ReadWindow(request);
  if (!read.ok()) {
    diag::Logf("%s", read.error().c_str());
    http::WriteJsonError(response, http::kStatusInternalServerError, read.error());
    return;
  }
  http::WriteJson(response, http::kStatusOK, logs::WindowJson(*window, *read));
}

void ServeMatchCsv(http::ResponseWriter& response, const MatchReaders& readers,
                   std::string_view name) {
  const std::optional<Named> match = Resolve(response, readers.catalog, name, http::WriteError);
  if (!match) return;
  // A kNotReady match reaches the export unconfirmed, since ReadSeries is not called here; the
  // export writes the reply from the rows.
  k4fieldlog::ServeMatchExport(response, match->key, readers.rows);
}

}  // namespace matches
