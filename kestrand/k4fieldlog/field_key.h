// The field key as the field log names it: k4field/field_key.h's, one
// definition for every folder, whether it may include the field log or not.
#pragma once

#include "k4field/field_key.h"

namespace k4fieldlog {

using k4field::FieldIDOf;
using k4field::FieldKey;
using k4field::FieldSetIDOf;
using k4field::kFieldsPerFieldSet;
using k4field::MakeFieldKey;

}  // namespace k4fieldlog
