#include "kestrand/home/summary_json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string_view>

#include "kestrand/logs/log_filter.h"
#include "kestrand/logs/log_json.h"
#include "kestrand/logs/log_page.h"
#include "kestrand/logs/log_row.h"

namespace home {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The tally's errors are the rows the viewer highlights.
static_assert(kestrand::kErrorLevel == logs::kHighlightedLevel);

void Key(JsonWriter& json, std::string_view key) {
  json.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
}

void Count(JsonWriter& json, std::string_view key, uint64_t value) {
  Key(json, key);
  json.Uint64(value);
}

}  // namespace

std::string SummaryJson(const SiteSummary& summary) {
  rapidjson::StringBuffer buffer;
  JsonWriter json(buffer);
  json.StartObject();
  Key(json, "fields");
  if (summary.fields) {
    json.StartObject();
    Count(json, "known", summary.fields->known);
    Count(json, "reporting", summary.fields->reporting);
    json.EndObject();
  } else {
    json.Null();
  }
  Key(json, "matches");
  if (summary.matches) {
    json.StartObject();
    Count(json, "total", summary.matches->total);
    Count(json, "lastHour", summary.matches->last_hour);
    Key(json, "complete");
    json.Bool(summary.matches->complete);
    json.EndObject();
  } else {
    json.Null();
  }
  Key(json, "logs");
  json.StartObject();
  Count(json, "errorsLastHour", summary.errors_last_hour);
  Key(json, "since");
  json.String(summary.since.data(), static_cast<rapidjson::SizeType>(summary.since.size()));
  Key(json, "newestError");
  if (summary.newest_error) {
    const std::string row = logs::RowJson(*summary.newest_error);
    json.RawValue(row.data(), row.size(), rapidjson::kObjectType);
  } else {
    json.Null();
  }
  json.EndObject();
  Key(json, "intake");
  json.StartObject();
  Count(json, "gelfStored", summary.intake.gelf_stored);
  Count(json, "gelfDropped", summary.intake.gelf_dropped);
  Count(json, "fieldStored", summary.intake.field_stored);
  Count(json, "fieldDropped", summary.intake.field_dropped);
  json.EndObject();
  json.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string ErrorRowsLink(const SiteSummary& summary) {
  logs::LogFilter filter;
  filter.max_level = kestrand::kErrorLevel;
  filter.since = summary.since;
  return std::string(logs::kLogsPagePath) + "?" + logs::FilterQuery(filter);
}

}  // namespace home
