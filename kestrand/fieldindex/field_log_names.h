// The field log's names the indexes are written in: the match identity and
// rowid stretches the stored rows carry, the field key, the row and the
// listener interface the receiver feeds. One place, so each index's header
// reads as if they were its own.
#pragma once

#include "kestrand/k4fieldlog/field_key.h"
#include "kestrand/k4fieldlog/k4comm.h"
#include "kestrand/k4fieldlog/match_key.h"
#include "kestrand/k4fieldlog/row_stretches.h"
#include "kestrand/k4fieldlog/stored_row_listener.h"

namespace fieldindex {

using k4fieldlog::FieldKey;
using k4fieldlog::K4commRowOf;
using k4fieldlog::MakeFieldKey;
using k4fieldlog::MatchKey;
using k4fieldlog::MatchKeyHash;
using k4fieldlog::OwnedK4commRow;
using k4fieldlog::RowidStretch;
using k4fieldlog::RowStretches;
using k4fieldlog::StoredFieldRow;
using k4fieldlog::StoredRowListener;

}  // namespace fieldindex
