#include "kestrand/matches/match_handlers.h"

#include <optional>
#include <string>

#include "kestrand/base/diag_log.h"
#include "kestrand/http/json_reply.h"
#include "kestrand/http/status_codes.h"
#include "kestrand/k4fieldlog/matchquery.h"
#include "kestrand/matches/match_events.h"
#include "kestrand/matches/match_identity.h"
#include "kestrand/matches/match_json.h"
#include "kestrand/matches/match_series.h"
#include "kestrand/matches/timeline_page.h"
#include "kestrand/web/content_types.h"

namespace matches {
namespace {

constexpr std::string_view kTemplateError = "template error";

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
  if (!key.ok()) {
    error(response, http::kStatusBadRequest, key.error());
    return std::nullopt;
  }
  MatchLookup lookup = catalog.Find(*key);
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
  SeriesRead read = ReadMatchSeries(readers.rows, ToMatchID(match.key));
  if (read.result.failure != k4fieldlog::ReadFailure::kNone) {
    const std::string text = "reading match " + MatchName(match.key) + ": " + read.result.error;
    diag::Log(text);
    error(response, http::kStatusInternalServerError, text);
    return std::nullopt;
  }
  if (match.lookup.state == MatchLookup::State::kNotReady && read.series.samples.empty()) {
    error(response, http::kStatusNotFound, "no match " + MatchName(match.key) + " is recorded");
    return std::nullopt;
  }
  return std::move(read.series);
}

}  // namespace

void ServeTimeline(http::ResponseWriter& response, const web::TemplateSet& templates,
                   const MatchReaders& readers, std::string_view name) {
  const std::optional<Named> match = Resolve(response, readers.catalog, name, http::WriteError);
  if (!match) return;
  const std::optional<MatchSeries> series = ReadSeries(response, readers, *match, http::WriteError);
  if (!series) return;
  const std::vector<MatchEvent> events = FindEvents(*series);
  const MatchSummary* summary =
      match->lookup.state == MatchLookup::State::kFound ? &match->lookup.summary : nullptr;
  const kestrand::Result<std::string> page =
      RenderTimeline(templates, match->key, summary, *series, events);
  if (!page.ok()) {
    diag::Logf("template error: %s", page.error().c_str());
    http::WriteError(response, http::kStatusInternalServerError, kTemplateError);
    return;
  }
  response.SetHeader("Content-Type", web::kHTMLContentType);
  response.Write(page.value());
}

void ServeSeriesJson(http::ResponseWriter& response, const MatchReaders& readers,
                     std::string_view name) {
  const std::optional<Named> match =
      Resolve(response, readers.catalog, name, http::WriteJsonError);
  if (!match) return;
  const std::optional<MatchSeries> series =
      ReadSeries(response, readers, *match, http::WriteJsonError);
  if (!series) return;
  http::WriteJson(response, http::kStatusOK,
                  SeriesJson(*series, ChartPoints(series->samples, kMaxChartPoints)));
}

void ServeMatchCsv(http::ResponseWriter& response, const MatchReaders& readers,
                   std::string_view name) {
  const std::optional<Named> match = Resolve(response, readers.catalog, name, http::WriteError);
  if (!match) return;
  k4fieldlog::ServeMatchExport(response, ToMatchID(match->key), readers.rows);
}

}  // namespace matches
