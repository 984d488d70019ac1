// "/api/summary": the site summary as JSON, and the log viewer link to its
// error rows, which the home page shows too. Pure functions; any thread.
//
// {"fields": {"known": 2, "reporting": 1} | null,
//  "matches": {"total": 40, "lastHour": 3, "complete": true} | null,
//  "incidents": {"today": 5, "ongoing": 1, "complete": true} | null,
//  "logs": {"errorsLastHour": 4, "since": "2026-12-17 11:00",
//           "newestError": {...a row of /api/logs...} | null},
//  "intake": {"gelfStored": 1200, "gelfDropped": 0, "fieldStored": 91000,
//             "fieldDropped": 2}}
// "fields", "matches" and "incidents" are null while field logging is off;
// "complete" is false while the match directory (the incident index) still
// reads the table.
#pragma once

#include <string>

#include "kestrand/home/site_summary.h"

namespace home {

std::string SummaryJson(const SiteSummary& summary);

// "/logs/?level=3&since=...": the error rows the summary counts.
std::string ErrorRowsLink(const SiteSummary& summary);

}  // namespace home
