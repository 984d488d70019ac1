#include "kestrand/logs/log_json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <string_view>

#include "k4field/json_text.h"

namespace logs {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void Key(JsonWriter& json, std::string_view key) {
  json.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
}

void Text(JsonWriter& json, std::string_view key, std::string_view value) {
  Key(json, key);
  const std::string valid = k4field::ToValidUTF8(value);
  json.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
}

void Number(JsonWriter& json, std::string_view key, int64_t value) {
  Key(json, key);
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

void Edge(JsonWriter& json, std::string_view key, const std::optional<SearchEdge>& edge) {
  Key(json, key);
  if (!edge) {
    json.Null();
    return;
  }
  json.StartObject();
  Number(json, "id", edge->id);
  Text(json, "timestamp", edge->timestamp);
  json.EndObject();
}

void Next(JsonWriter& json, const std::optional<int64_t>& next) {
  Key(json, "next");
  if (next) {
    json.Int64(*next);
  } else {
    json.Null();
  }
}

std::string Done(const rapidjson::StringBuffer& buffer) {
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

std::string RowJson(const LogRow& row) {
  rapidjson::StringBuffer buffer;
  JsonWriter json(buffer);
  WriteRow(json, row);
  return Done(buffer);
}

std::string RowsJson(std::span<const LogRow> rows) {
  rapidjson::StringBuffer buffer;
  JsonWriter json(buffer);
  WriteRows(json, rows);
  return Done(buffer);
}

std::string SearchJson(const SearchResult& result) {
  rapidjson::StringBuffer buffer;
  JsonWriter json(buffer);
  json.StartObject();
  Key(json, "rows");
  WriteRows(json, result.rows);
  Next(json, result.next);
  Key(json, "complete");
  json.Bool(result.complete);
  Edge(json, "searchedBackTo", result.searched_to);
  json.EndObject();
  return Done(buffer);
}

std::string WindowJson(const TimeWindow& window, const WindowResult& result) {
  rapidjson::StringBuffer buffer;
  JsonWriter json(buffer);
  json.StartObject();
  Text(json, "since", window.since());
  Text(json, "until", window.until());
  Key(json, "rows");
  WriteRows(json, result.rows);
  Key(json, "complete");
  json.Bool(result.complete);
  Next(json, result.next);
  Edge(json, "searchedTo", result.searched_to);
  json.EndObject();
  return Done(buffer);
}

}  // namespace logs
