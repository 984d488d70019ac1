// The JSON writer the live answers are written with, and the two helpers
// every writing function here needs.
#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <string_view>

namespace live {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

inline void Key(JsonWriter& json, std::string_view key) {
  json.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
}

// A value already in its JSON form (a record type's MarshalJSON).
inline void Raw(JsonWriter& json, const std::string& text, rapidjson::Type type) {
  json.RawValue(text.data(), text.size(), type);
}

inline std::string Text(const rapidjson::StringBuffer& buffer) {
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace live
