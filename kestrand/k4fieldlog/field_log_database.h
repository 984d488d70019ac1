// The field log database: its file name below the field log folder, and the
// step that creates the `k4comm` table (k4Schema) when it is absent. The
// receiver writes it and the pages read it; start-up creates it.
#pragma once

#include "kestrand/base/status.h"
#include "kestrand/db/database.h"

namespace k4fieldlog {

inline constexpr char kFieldLogFileName[] = "k4.log";

// Runs k4Schema (the first statement, which opens or creates the file).
kestrand::Status CreateFieldLogSchema(db::Database& database);

}  // namespace k4fieldlog
