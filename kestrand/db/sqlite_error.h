// SQLite result codes as kestrand errors: the one place that decides which
// failures are "busy" (another connection holds the lock: retry later).
#pragma once

#include <sqlite3.h>

#include <string>
#include <utility>

#include "kestrand/base/status.h"

namespace db {

inline kestrand::Status SqliteError(int code, std::string text) {
  const int primary = code & 0xff;  // extended codes carry the primary code in the low byte
  const bool busy = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
  return kestrand::Status::Error(std::move(text),
                                 busy ? kestrand::ErrorKind::kBusy : kestrand::ErrorKind::kFailed);
}

}  // namespace db
