// Reading back what kestrand stored, with SQLite's C API on a connection of
// the reader's own (the server may be writing meanwhile, or may have been
// killed in the middle of a transaction: the first read rolls a hot journal
// back).
#pragma once

#include <functional>
#include <string>

#include "kestrand/base/status.h"
#include "tests/loadkit/field_messages.h"
#include "tests/loadkit/gelf_messages.h"

namespace loadkit {

// "PRAGMA integrity_check" on the database at `path`: its first line ("ok"
// when sound), or the error that stopped it.
std::string IntegrityCheck(const std::string& path);

// Calls `row` for every row of `logs` (in rowid order); the first error.
kestrand::Status ForEachLogRow(const std::string& path, const std::function<void(LogRow)>& row);
// The same for `k4comm`.
kestrand::Status ForEachK4Row(const std::string& path, const std::function<void(K4Row)>& row);

// "SELECT count(*)" of `table`, of the rows matching the SQL condition
// `where` when it is not empty; -1 when it cannot be read.
int64_t CountRows(const std::string& path, const std::string& table, const std::string& where = "");

}  // namespace loadkit
