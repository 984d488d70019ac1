// The field log database: its place below the user cache folder and the
// `k4comm` table (k4Schema). The field log object (kestrand/k4fieldlog)
// writes and reads it; start-up creates it.
#pragma once

#include "kestrand/db/database.h"
#include "kestrand/status.h"

namespace kestrand {

inline constexpr char kFieldLogFileName[] = "k4.log";

// Runs k4Schema (the first statement, which opens or creates the file).
Status CreateFieldLogSchema(db::Database& database);

}  // namespace kestrand
