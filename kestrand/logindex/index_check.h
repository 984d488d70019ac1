// Whether an index file may be used for a log: it must be whole (not cut
// short) and made for this log as it is now. An index made for another log,
// or for this log before another program rewrote it (VACUUM renumbers the
// rowids of `logs`, which has no INTEGER PRIMARY KEY), is foreign: the rows
// it names by rowid are not the rows it read. The digests of the first and
// last rows indexed and of every mark tell; a log with fewer rows than the
// index reached tells too.
//
// Threads: the indexer's thread.
#pragma once

#include <string>

#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/logindex/index_writer.h"

namespace logindex {

// Marks checked at most, spread evenly over those kept.
inline constexpr int64_t kMarksChecked = 64;

// OK when `index` (at `progress`) indexes the log read through `log`; else
// why not ("row 812 is not the row indexed").
kestrand::Status CheckIndexAgainstLog(db::Connection& index, db::Connection& log,
                                      const IndexProgress& progress);

// OK when the index file at `path` is as long as its pages say; a file cut
// short reads as zeros where its pages are missing.
kestrand::Status CheckIndexLength(db::Connection& index, const std::string& path);

}  // namespace logindex
