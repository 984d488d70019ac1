/*
 * Turns a SiteSummary into the JSON reply and into the log viewer link for the same error rows.
 * The object is written in one pass, so each Key must be followed by exactly one value, and each
 * optional part writes either an object or null. Both functions read only the summary they are
 * given, so the reply and the link agree on the minute they start from.
 */
#include "kestrand/home/summary_json.h"

#include <string_view>

#include "kestrand/base/json_writer.h"
#include "kestrand/logs/log_filter.h"
#include "kestrand/logs/log_json.h"
#include "kestrand/logs/log_page.h"
#include "kestrand/logs/log_row.h"

namespace home {
namespace {

using kestrand::JsonWriter;

// The tally's errors are the rows the viewer highlights.
static_assert(kestrand::kErrorLevel == logs::kHighlightedLevel);

// Takes size_t and uint64_t counts alike; the incident counts are signed and go through Int64
// instead.
void Count(JsonWriter& json, std::string_view key, uint64_t value) {
  json.Key(key);
  json.Uint64(value);
}

}  // namespace

std::string SummaryJson(const SiteSummary& summary) {
  JsonWriter json;
  json.StartObject();
  json.Key("fields");
  if (summary.fields) {
    json.StartObject();
    Count(json, "known", summary.fields->known);
    Count(json, "reporting", summary.fields->reporting);
    json.EndObject();
  } else {
    // Null keeps "no field logging" distinct from zero fields known, and the key is present either
    // way.
    json.Null();
  }
  json.Key("matches");
  if (summary.matches) {
    json.StartObject();
    Count(json, "total", summary.matches->total);
    Count(json, "lastHour", summary.matches->last_hour);
    json.Key("complete");
    json.Bool(summary.matches->complete);
    json.EndObject();
  } else {
    json.Null();
  }
  json.Key("incidents");
  if (summary.incidents) {
    json.StartObject();
    json.Key("today");
    json.Int64(summary.incidents->today);
    json.Key("ongoing");
    json.Int64(summary.incidents->ongoing);
    json.Key("complete");
    json.Bool(summary.incidents->complete);
    json.EndObject();
  } else {
    json.Null();
  }
  json.Key("logs");
  json.StartObject();
  Count(json, "errorsLastHour", summary.errors_last_hour);
  json.Key("since");
  json.String(summary.since);
  json.Key("newestError");
  if (summary.newest_error) {
    // The row is already JSON text, so it goes in as it is; String would quote it a second time.
    json.Raw(logs::RowJson(*summary.newest_error));
  } else {
    json.Null();
  }
  json.EndObject();
  json.Key("intake");
  json.StartObject();
  Count(json, "gelfStored", summary.intake.gelf_stored);
  Count(json, "gelfDropped", summary.intake.gelf_dropped);
  Count(json, "fieldStored", summary.intake.field_stored);
  Count(json, "fieldDropped", summary.intake.field_dropped);
  json.EndObject();
  json.EndObject();
  return json.Text();
}

// Reuses the summary's own `since` instead of reading the clock again, so a link followed later
// still starts at the minute the count started at.
std::string ErrorRowsLink(const SiteSummary& summary) {
  logs::LogFilter filter;
  filter.max_level = kestrand::kErrorLevel;
  filter.since = summary.since;
  return std::string(logs::kLogsPagePath) + "?" + logs::FilterQuery(filter);
}

}  // namespace home
