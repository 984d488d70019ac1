#include "kestrand/live/field_entry_json.h"

#include <algorithm>

#include "kestrand/live/status_json.h"

namespace live {
namespace {

constexpr unsigned kFieldsPerSet = 256;

}  // namespace

void WriteFieldEntry(JsonWriter& json, const k4fieldlog::FieldReport& report,
                     Clock::time_point now) {
  const k4fieldlog::ReportStamp& stamp = report.stamp;
  const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - stamp.received_at);
  json.StartObject();
  Key(json, "fieldSet");
  json.Uint(report.key / kFieldsPerSet);
  Key(json, "field");
  json.Uint(report.key % kFieldsPerSet);
  Key(json, "key");
  json.Uint(report.key);
  Key(json, "received");
  // Our own time text: plain ASCII digits and separators.
  json.String(stamp.received.data(), static_cast<rapidjson::SizeType>(stamp.received.size()));
  Key(json, "ageMs");
  json.Int64(std::max<int64_t>(0, age.count()));  // a report newer than `now` is 0 old
  Key(json, "match");
  json.StartObject();
  Key(json, "round");
  json.Uint(stamp.match_round);
  Key(json, "instance");
  json.Uint(stamp.match_instance);
  Key(json, "num");
  json.Uint(stamp.match_num);
  json.EndObject();
  Key(json, "status");
  WriteStatus(json, report.record);
  json.EndObject();
}

std::string FieldEntryJson(const k4fieldlog::FieldReport& report, Clock::time_point now) {
  rapidjson::StringBuffer buffer;
  JsonWriter json(buffer);
  WriteFieldEntry(json, report, now);
  return Text(buffer);
}

std::string FieldListJson(std::span<const k4fieldlog::FieldReport> reports,
                          Clock::time_point now) {
  rapidjson::StringBuffer buffer;
  JsonWriter json(buffer);
  json.StartObject();
  Key(json, "fields");
  json.StartArray();
  for (const k4fieldlog::FieldReport& report : reports) WriteFieldEntry(json, report, now);
  json.EndArray();
  json.EndObject();
  return Text(buffer);
}

}  // namespace live
