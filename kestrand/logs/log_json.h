// The viewer's JSON: a row object, the array of rows a follow event
// carries, and the /api/logs answer. Text that is not valid UTF-8 is
// repaired first, so the answer always parses. Pure functions; any thread.
//
// Row: {"id":123,"timestamp":"...","level":3,"levelName":"err","host":"...",
// "app":"...","client":"...","logger":"...","function":"...","file":"...",
// "line":12,"message":"..."}
#pragma once

#include <span>
#include <string>

#include "kestrand/logs/log_histogram.h"
#include "kestrand/logs/log_row.h"
#include "kestrand/logs/log_search.h"
#include "kestrand/logs/log_window.h"

namespace logs {

// One row's object.
std::string RowJson(const LogRow& row);

// [row, ...] in the order given.
std::string RowsJson(std::span<const LogRow> rows);

// {"rows":[...],"next":122,"complete":true,"searchedBackTo":null,
// "matched":2013,"matchedAtLeast":false}; when the search stopped early,
// searchedBackTo is {"id":...,"timestamp":"..."}.
std::string SearchJson(const SearchResult& result);

// {"since":"...","until":"...","bucketMs":60000,"t":[ms...],"counts":[...],
// "unindexedRows":0,"complete":true}; since and until are null when no row
// has a time to place.
std::string HistogramJson(const LogHistogram& histogram);

// {"since":"...","until":"...","rows":[...],"complete":false,"next":122,
// "searchedTo":null}: a time window's rows; when the read stopped early,
// searchedTo is {"id":...,"timestamp":"..."}.
std::string WindowJson(const TimeWindow& window, const WindowResult& result);

}  // namespace logs
