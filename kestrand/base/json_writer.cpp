/*
 * Builds a JSON document in memory by passing each call on to a RapidJSON writer that appends to a
 * string buffer. Calls must come in document order, with a key before each value inside an object,
 * because the writer places commas and colons by the calls it has seen. String values with bytes
 * outside ASCII are repaired on the way, while keys and raw JSON go in unchanged.
 */
#include "kestrand/base/json_writer.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>

#include "k4field/json_text.h"

namespace kestrand {
namespace {

constexpr unsigned char kFirstNonAscii = 0x80;

// Where char is signed, byte 0xC3 would compare as -61 and pass for ASCII without the cast. Empty
// text counts as ASCII.
bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < kFirstNonAscii; });
}

rapidjson::SizeType Length(std::string_view text) {
  return static_cast<rapidjson::SizeType>(text.size());
}

// RapidJSON checks the type only to tell a member's name from its value.
rapidjson::Type RawType(std::string_view json) {
  // front() must not be called on an empty view.
  if (json.empty()) return rapidjson::kNullType;
  switch (json.front()) {
    case '"':
      return rapidjson::kStringType;
    case '{':
      return rapidjson::kObjectType;
    case '[':
      return rapidjson::kArrayType;
    // Besides numbers, true, false and null end up here too, which does no harm as none of them
    // could be a name.
    default:
      return rapidjson::kNumberType;
  }
}

}  // namespace

struct JsonWriter::Impl {
  // The writer is built on this buffer, so the buffer has to be declared first.
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
};

JsonWriter::JsonWriter() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
JsonWriter::~JsonWriter() = default;

void JsonWriter::StartObject() { impl_->writer.StartObject(); }
void JsonWriter::EndObject() { impl_->writer.EndObject(); }
void JsonWriter::StartArray() { impl_->writer.StartArray(); }
void JsonWriter::EndArray() { impl_->writer.EndArray(); }

void JsonWriter::Key(std::string_view key) { impl_->writer.Key(key.data(), Length(key)); }

void JsonWriter::String(std::string_view text) {
  // Most texts are ASCII (times, names of ours): no copy for those.
  if (IsAscii(text)) {
    impl_->writer.String(text.data(), Length(text));
    return;
  }
  const std::string valid = k4field::ToValidUTF8(text);
  impl_->writer.String(valid.data(), Length(valid));
}

void JsonWriter::Int(int value) { impl_->writer.Int(value); }
void JsonWriter::Int64(int64_t value) { impl_->writer.Int64(value); }
void JsonWriter::Uint(unsigned value) { impl_->writer.Uint(value); }
void JsonWriter::Uint64(uint64_t value) { impl_->writer.Uint64(value); }
void JsonWriter::Double(double value) { impl_->writer.Double(value); }
void JsonWriter::Bool(bool value) { impl_->writer.Bool(value); }
void JsonWriter::Null() { impl_->writer.Null(); }

void JsonWriter::Raw(std::string_view json) {
  impl_->writer.RawValue(json.data(), json.size(), RawType(json));
}

void JsonWriter::SetMaxDecimalPlaces(int places) { impl_->writer.SetMaxDecimalPlaces(places); }

std::string JsonWriter::Text() const {
  return std::string(impl_->buffer.GetString(), impl_->buffer.GetSize());
}

}  // namespace kestrand
