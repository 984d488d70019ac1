/*
 * Turns log rows and the results of searches, histograms and time windows into JSON text. Each
 * public function makes its own JsonWriter, writes one whole value into it and returns its text,
 * so calls share no state. The helpers append to the writer they are handed, so the order of calls
 * is the order of keys in the output. Rows, edges and "next" have one helper each, and a change
 * there shows in each answer that uses it.
 */
#include "kestrand/logs/log_json.h"

#include <optional>
#include <string_view>

#include "kestrand/base/json_writer.h"

namespace logs {
namespace {

using kestrand::JsonWriter;

void Text(JsonWriter& json, std::string_view key, std::string_view value) {
  json.Key(key);
  json.String(value);
}

void Number(JsonWriter& json, std::string_view key, int64_t value) {
  json.Key(key);
  json.Int64(value);
}

void WriteRow(JsonWriter& json, const LogRow& row) {
  json.StartObject();
  Number(json, "id", row.id);
  Text(json, "timestamp", row.timestamp);
  Number(json, "level", row.level);
  Text(json, "levelName", LevelName(row.level));
  Text(json, "host", row.host);
  Text(json, "app", row.app);
  Text(json, "client", row.client);
  Text(json, "logger", row.logger);
  Text(json, "function", row.function);
  Text(json, "file", row.file);
  Number(json, "line", row.line);
  Text(json, "message", row.message);
  json.EndObject();
}

void WriteRows(JsonWriter& json, std::span<const LogRow> rows) {
  json.StartArray();
  for (const LogRow& row : rows) WriteRow(json, row);
  json.EndArray();
}

// The key is written either way, so an absent edge reads as null and not as a missing member.
void Edge(JsonWriter& json, std::string_view key, const std::optional<SearchEdge>& edge) {
  json.Key(key);
  if (!edge) {
    json.Null();
    return;
  }
  json.StartObject();
  Number(json, "id", edge->id);
  Text(json, "timestamp", edge->timestamp);
  json.EndObject();
}

// Just an empty optional becomes null; 0 is a value of its own. LogReader::ReadWindow answers 0
// when it never got its turn and the request had no `after`, and the client must see that as a
// place to go on from.
void Next(JsonWriter& json, const std::optional<int64_t>& next) {
  json.Key("next");
  if (next) {
    json.Int64(*next);
  } else {
    json.Null();
  }
}

}  // namespace

std::string RowJson(const LogRow& row) {
  JsonWriter json;
  WriteRow(json, row);
  return json.Text();
}

std::string RowsJson(std::span<const LogRow> rows) {
  JsonWriter json;
  WriteRows(json, rows);
  return json.Text();
}

std::string SearchJson(const SearchResult& result) {
  JsonWriter json;
  json.StartObject();
  json.Key("rows");
  WriteRows(json, result.rows);
  Next(json, result.next);
  json.Key("complete");
  json.Bool(result.complete);
  Edge(json, "searchedBackTo", result.searched_to);
  Number(json, "matched", result.matched);
  json.Key("matchedAtLeast");
  json.Bool(result.matched_at_least);
  json.EndObject();
  return json.Text();
}

std::string HistogramJson(const LogHistogram& histogram) {
  JsonWriter json;
  json.StartObject();
  // The pairs hold pointers, so neither string is copied to be looped over.
  for (const auto& [key, value] :
       {std::pair{"since", &histogram.since}, std::pair{"until", &histogram.until}}) {
    json.Key(key);
    if (value->empty()) {
      json.Null();
    } else {
      json.String(*value);
    }
  }
  Number(json, "bucketMs", histogram.bucket_ms);
  for (const auto& [key, values] :
       {std::pair{"t", &histogram.starts}, std::pair{"counts", &histogram.counts}}) {
    json.Key(key);
    json.StartArray();
    for (const int64_t value : *values) json.Int64(value);
    json.EndArray();
  }
  Number(json, "unindexedRows", histogram.unindexed_rows);
  json.Key("complete");
  json.Bool(histogram.complete);
  json.EndObject();
  return json.Text();
}

// The bounds come from the window and not from the result, so they are answered even when nothing
// was read. The edge that SearchJson calls "searchedBackTo" is "searchedTo" here.
std::string WindowJson(const TimeWindow& window, const WindowResult& result) {
  JsonWriter json;
  json.StartObject();
  Text(json, "since", window.since());
  Text(json, "until", window.until());
  json.Key("rows");
  WriteRows(json, result.rows);
  json.Key("complete");
  json.Bool(result.complete);
  Next(json, result.next);
  Edge(json, "searchedTo", result.searched_to);
  json.EndObject();
  return json.Text();
}

}  // namespace logs
