// The HTML page of the log viewer at "/logs/": the filter form, how many
// rows match, the histogram of the matching rows over time (drawn by
// static/logs_histogram.js from kLogsHistogramPath with the page's
// filter), the rows of one search newest first (levels 0-3 highlighted),
// the "Newer"/"Older" links, the note of a search the time budget ended
// with its "Search further" link, and the follow toggle that
// static/logs.js turns into an event stream. Every value goes through the
// template's HTML escaping.
//
// Threads: the templates are parsed once; rendering is pure, any thread.
#pragma once

#include <string>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/logs/log_filter.h"
#include "kestrand/logs/log_search.h"
#include "kestrand/web/template_set.h"

namespace logs {

inline constexpr std::string_view kLogsPagePath = "/logs/";
inline constexpr std::string_view kLogsApiPath = "/api/logs";
inline constexpr std::string_view kLogsHistogramPath = "/api/logs/histogram";
inline constexpr std::string_view kLogsEventsPath = "/logs/events";

// The page template compiled into the program, parsed.
kestrand::Result<web::TemplateSet> ParseLogTemplates(web::NavLinks nav);

// The page for `filter` showing `result`.
kestrand::Result<std::string> RenderLogPage(const web::TemplateSet& templates,
                                            const LogFilter& filter, const SearchResult& result);

}  // namespace logs
