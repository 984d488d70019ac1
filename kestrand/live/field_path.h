// The field a path below "/api/fields/" names: "<set>/<field>", each a
// decimal number from 0 to 255 (leading zeros allowed, no sign).
#pragma once

#include <string>
#include <string_view>

#include "kestrand/k4fieldlog/field_key.h"

namespace live {

struct FieldPath {
  enum class Kind {
    kField,      // `key` names the field
    kMalformed,  // two segments, but one is not a number from 0 to 255: `error` says which
    kNoSuchPath  // not two segments
  };
  Kind kind = Kind::kNoSuchPath;
  k4fieldlog::FieldKey key = 0;
  std::string error;
};

// `path` with the prefix "/api/fields/" removed.
FieldPath ParseFieldPath(std::string_view path);

// "field 1-2", as errors name a field.
std::string FieldName(k4fieldlog::FieldKey key);

}  // namespace live
