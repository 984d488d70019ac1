// The one JSON writer every JSON answer of ours is written with (RapidJSON's
// Writer underneath), so escaping, the UTF-8 repair and number forms are the
// same in all of them. RapidJSON stays out of this header: the many files
// that write JSON do not compile it.
//
// Thread use: one writer per document, used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kestrand {

class JsonWriter {
 public:
  JsonWriter();
  ~JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void StartObject();
  void EndObject();
  void StartArray();
  void EndArray();

  // A member's name; names are ours, written as they are.
  void Key(std::string_view key);
  // A string value. Text that is not well-formed UTF-8 (from the database,
  // a report, a request) is repaired first, each bad byte as U+FFFD.
  void String(std::string_view text);
  void Int(int value);
  void Int64(int64_t value);
  void Uint(unsigned value);
  void Uint64(uint64_t value);
  void Double(double value);
  void Bool(bool value);
  void Null();
  // A value already in its JSON form (a record type's MarshalJSON, another
  // writer's Text()), inserted as it is.
  void Raw(std::string_view json);

  // Doubles written after this keep at most `places` decimals, trailing
  // zeros dropped (RapidJSON's SetMaxDecimalPlaces).
  void SetMaxDecimalPlaces(int places);

  // The document written so far.
  std::string Text() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrand
