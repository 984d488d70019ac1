// The field key: one number naming a field, FieldSetID * 256 + FieldID. The
// status table, the indexes, the live stream and the match and team pages
// all key fields by it, so it is made and taken apart only here. Header
// only, with no other dependency, so any folder can use it.
#pragma once

#include <cstdint>

namespace k4field {

using FieldKey = uint16_t;

// Field IDs per field set: the key's low byte.
inline constexpr unsigned kFieldsPerFieldSet = 256;

inline constexpr FieldKey MakeFieldKey(uint8_t field_set_id, uint8_t field_id) {
  return static_cast<FieldKey>(field_set_id * kFieldsPerFieldSet + field_id);
}

inline constexpr uint8_t FieldSetIDOf(FieldKey key) {
  return static_cast<uint8_t>(key / kFieldsPerFieldSet);
}

inline constexpr uint8_t FieldIDOf(FieldKey key) {
  return static_cast<uint8_t>(key % kFieldsPerFieldSet);
}

}  // namespace k4field
