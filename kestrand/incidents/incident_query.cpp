/*
 * Reads a URL's query string into a checked request for a page of incidents: its limit, its cursor
 * and its filter. ParseIncidentQuery decodes the string once, then goes through the parameters in
 * a fixed order and returns at the first bad one, so a caller sees one error even when several are
 * wrong. An empty `before`, `kind`, `field`, `team` or `ongoing` counts as not given and leaves
 * the query's default.
 */
#include "kestrand/incidents/incident_query.h"

#include <string>

#include "kestrand/incidents/incident_json.h"
#include "kestrand/logs/log_filter.h"
#include "kestrand/matches/match_list_query.h"
#include "kestrand/web/form_values.h"
#include "kestrand/web/team_path.h"

namespace incidents {
namespace {

using Parsed = kestrand::Result<IncidentQuery>;
using problems::ProblemKind;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The kinds an incident can be, as the error lists them.
std::string IncidentKindNames() {
  std::string names;
  for (const ProblemKind kind : problems::kAllProblemKinds) {
    // ParseKind refuses this kind, so an error that listed it would offer a value that fails too.
    if (kind == ProblemKind::kNoLink) continue;
    if (!names.empty()) names += ", ";
    names += problems::ProblemName(kind);
  }
  return names;
}

kestrand::Result<ProblemKind> ParseKind(std::string_view text) {
  const std::optional<ProblemKind> kind = problems::ParseProblemKind(text);
  // An unset optional never equals a value, so unknown text passes this test and gets the message
  // below. kNoLink is a name that does parse, so without this check it would be accepted as a
  // filter that the kinds of incident don't include.
  if (kind == ProblemKind::kNoLink) {
    return kestrand::Result<ProblemKind>::Error(
        "kind " + Quoted(text) + " is a station's state, not a kind of incident: want one of " +
        IncidentKindNames());
  }
  if (!kind) {
    return kestrand::Result<ProblemKind>::Error("kind must be one of " + IncidentKindNames() +
                                                ", not " + Quoted(text));
  }
  return *kind;
}

// since and until, read by the log viewer's own rules.
kestrand::Status ParseTimes(const web::FormValues& values, fieldindex::IncidentFilter& filter) {
  // Only these two are handed on, so the log filter's parser never sees this query's other
  // parameters, such as `kind` or `limit`, and its errors can only be about the times.
  const web::FormValues times = {{"since", std::string(web::FirstValue(values, "since"))},
                                 {"until", std::string(web::FirstValue(values, "until"))}};
  const kestrand::Result<logs::LogFilter> parsed = logs::ParseLogFilter(times);
  if (!parsed.ok()) return kestrand::Status::Error(parsed.error());
  filter.since = parsed->since;
  // Without an `until` the upper bound keeps its default, and UntilBound is never given an empty
  // text.
  if (!parsed->until.empty()) filter.until_below = logs::UntilBound(parsed->until);
  return kestrand::Status();
}

}  // namespace

kestrand::Result<IncidentQuery> ParseIncidentQuery(std::string_view raw_query) {
  const web::FormValues values = web::ParseURLEncoded(raw_query);
  IncidentQuery query;
  const kestrand::Result<size_t> limit = web::ParsePageLimit(values, query.limit, fieldindex::kMaxIncidentPage);
  if (!limit.ok()) return Parsed::Error(limit.error());
  query.limit = *limit;
  if (const std::string_view before = web::FirstValue(values, "before"); !before.empty()) {
    // A cursor that doesn't parse is an error and not a request for the first page, so a client
    // that pages through the list can't start over without noticing.
    query.before = ParseCursor(before);
    if (!query.before) {
      return Parsed::Error("before must be the next cursor of an earlier page, not " +
                           Quoted(before));
    }
  }
  if (const std::string_view kind = web::FirstValue(values, "kind"); !kind.empty()) {
    const kestrand::Result<ProblemKind> parsed = ParseKind(kind);
    if (!parsed.ok()) return Parsed::Error(parsed.error());
    query.filter.kind = *parsed;
  }
  if (const std::string_view field = web::FirstValue(values, "field"); !field.empty()) {
    const kestrand::Result<k4fieldlog::FieldKey> parsed = matches::ParseFieldParameter(field);
    if (!parsed.ok()) return Parsed::Error(parsed.error());
    query.filter.field = *parsed;
  }
  if (const std::string_view team = web::FirstValue(values, "team"); !team.empty()) {
    // A longer name names no team: a report's ten bytes, repaired.
    if (team.size() > web::kMaxTeamNameBytes) {
      return Parsed::Error("team must be a team's name, at most " +
                           std::to_string(web::kMaxTeamNameBytes) + " bytes, not " + Quoted(team));
    }
    // Copied, because the view is into text that the query outlives.
    query.filter.team = std::string(team);
  }
  if (kestrand::Status times = ParseTimes(values, query.filter); !times.ok()) {
    return Parsed::Error(times.error());
  }
  if (const std::string_view ongoing = web::FirstValue(values, "ongoing"); !ongoing.empty()) {
    // Only these two spellings are taken: "true" or "yes" is an error rather than being quietly
    // read as 0.
    if (ongoing != "1" && ongoing != "0") {
      return Parsed::Error("ongoing must be 1 (only incidents still going on) or 0, not " +
                           Quoted(ongoing));
    }
    query.filter.ongoing_only = ongoing == "1";
  }
  return Parsed::Ok(std::move(query));
}

}  // namespace incidents
