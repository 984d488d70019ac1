/*
 * Works out what the log page shows and renders it. ParseLogTemplates comes first, and
 * RenderLogPage takes its set together with a filter and the search result for that filter.
 * PageValues turns those two into template values, deciding which of the count, histogram, note
 * and links appear. Links carry the filter and one id bound in their query, so the server keeps
 * nothing between pages.
 */
#include "kestrand/logs/log_page.h"

#include <kainjow/mustache.hpp>
#include <optional>

#include "kestrand/logindex/like_text.h"
#include "kestrand/logs/index_query.h"
#include "kestrand/logs/log_row.h"
#include "kestrand/logs/match_count.h"
#include "kestrand/web/page_head.h"

namespace logs {

// The page's template, compiled in (kestran_embed_files in CMakeLists.txt).
std::span<const web::TemplateFile> LogTemplates();

namespace {

namespace mustache = kainjow::mustache;

constexpr std::string_view kLogsTemplate = "logs.tmpl.html";
constexpr std::string_view kLogsTitle = "Application logs";
constexpr std::string_view kLogsStylesheet = "/static/logs.css";
constexpr std::string_view kChartStylesheet = "/static/uPlot.min.css";

// The page's own link with the filter and one keyset bound.
std::string PageLink(const LogFilter& filter, std::string_view bound, int64_t id) {
  // FilterQuery leaves out `before` and `after`, so the bound added here is the link's only one.
  // With level 3 and before 77 this gives "/logs/?level=3&before=77"; with an empty filter,
  // "/logs/?before=77".
  std::string query = FilterQuery(filter);
  if (!query.empty()) query += '&';
  query += bound;
  query += '=';
  query += std::to_string(id);
  return std::string(kLogsPagePath) + "?" + query;
}

mustache::data LevelChoices(const std::optional<int64_t>& chosen) {
  mustache::data levels(mustache::data::type::list);
  mustache::data any;
  any.set("Value", "");
  any.set("Label", "any");
  any.set("Selected", !chosen.has_value());
  levels.push_back(any);
  for (int64_t level = 0; level <= kMaxLevel; ++level) {
    mustache::data choice;
    choice.set("Value", std::to_string(level));
    choice.set("Label", std::to_string(level) + " " + LevelName(level) + " and worse");
    // An empty optional equals no level, so then "any" alone is selected. Level 0 is a real choice
    // and differs from none chosen.
    choice.set("Selected", chosen == level);
    levels.push_back(choice);
  }
  return levels;
}

mustache::data RowValues(const LogRow& row) {
  mustache::data values;
  values.set("Id", std::to_string(row.id));
  values.set("Time", row.timestamp);
  values.set("Level", LevelName(row.level));
  // Stored levels can lie outside the named range. Without the lower bound a level of -1 would
  // count as worse than 0 and be highlighted.
  values.set("Highlight", row.level >= 0 && row.level <= kHighlightedLevel);
  values.set("Host", row.host);
  values.set("App", row.app);
  values.set("Client", row.client);
  values.set("Logger", row.logger);
  values.set("Place", row.file + ":" + std::to_string(row.line));
  values.set("Function", row.function);
  values.set("Message", row.message);
  return values;
}

// A part that does not apply is left unset, not set to an empty value: MatchCount, HistogramHref,
// NoHistogram, NewerHref, OlderHref and Incomplete all work this way.
mustache::data PageValues(const LogFilter& filter, const SearchResult& result,
                          std::span<const web::NavLink> nav) {
  mustache::data values;
  web::SetPageHead(values, {.title = kLogsTitle,
                            .path = kLogsPagePath,
                            .nav = nav,
                            .stylesheets = {kChartStylesheet, kLogsStylesheet}});
  values.set("PagePath", std::string(kLogsPagePath));
  values.set("EventsPath", std::string(kLogsEventsPath));
  values.set("Levels", LevelChoices(filter.max_level));
  values.set("Host", filter.host);
  values.set("App", filter.app);
  values.set("Client", filter.client);
  values.set("Text", filter.text);
  values.set("Since", filter.since);
  values.set("Until", filter.until);
  values.set("FilterQuery", FilterQuery(filter));

  // A lower bound of no rows says nothing: then no count is shown. The
  // histogram is only fetched when some row matches and the index can
  // answer for the filter.
  if (result.matched > 0 || !result.matched_at_least) {
    mustache::data count;
    count.set("Text", MatchCountText(result.matched, result.matched_at_least));
    // Plain digits for the page's data attribute, beside the grouped wording: 2013 here, "2,013
    // rows match" in Text.
    count.set("Matched", std::to_string(result.matched));
    count.set("AtLeast", result.matched_at_least ? "true" : "false");
    values.set("MatchCount", count);
  }
  if (result.matched > 0 && IndexServes(filter)) {
    const std::string query = FilterQuery(filter);
    values.set("HistogramHref",
               std::string(kLogsHistogramPath) + (query.empty() ? "" : "?" + query));
  } else if (result.matched > 0) {
    // The histogram is drawn from the index alone, which finds no shorter text.
    values.set("NoHistogram", "No histogram: the search text needs at least " +
                                  std::to_string(logindex::kIndexedTextCharacters) +
                                  " characters.");
  }

  mustache::data rows(mustache::data::type::list);
  for (const LogRow& row : result.rows) rows.push_back(RowValues(row));
  values.set("Rows", rows);

  // Following continues from the newest row shown, and only from a page
  // that shows the newest rows.
  const bool newest_page = !filter.before.has_value() && !filter.after.has_value();
  values.set("CanFollow", newest_page);
  // Rows come newest first, so the front one is the newest; a page without rows gives 0.
  values.set("NewestId", std::to_string(result.rows.empty() ? 0 : result.rows.front().id));
  // `after` excludes its own id: when the newest row shown is 120, "after=120" leads to rows from
  // 121 on.
  if (!newest_page && !result.rows.empty()) {
    values.set("NewerHref", PageLink(filter, "after", result.rows.front().id));
  }
  if (!result.complete) {
    mustache::data incomplete;
    incomplete.set("Direction", result.forward ? "forward" : "back");
    incomplete.set("SearchedTo", result.searched_to ? result.searched_to->timestamp
                                                    : std::string("the start of the log"));
    if (result.forward) {
      // A forward search goes on after the last row it looked at. If it looked at none, the link
      // repeats the page's own starting point: with after 40 and no edge it is "after=40" again,
      // and without `after` it starts from 0.
      const int64_t edge = result.searched_to ? result.searched_to->id : filter.after.value_or(0);
      incomplete.set("FurtherHref", PageLink(filter, "after", edge));
    } else if (result.next) {
      // Going back, the result's own `next` is the bound. Without one there is no link, though the
      // note still shows.
      incomplete.set("FurtherHref", PageLink(filter, "before", *result.next));
    }
    values.set("Incomplete", incomplete);
  }
  // An unfinished backward search has already put this same "before" link in FurtherHref, so it
  // gets no second one. After a forward search the two links lead opposite ways, and both are
  // kept.
  if (result.next && (result.complete || result.forward)) {
    values.set("OlderHref", PageLink(filter, "before", *result.next));
  }
  return values;
}

}  // namespace

// The navigation links move into the set, and RenderLogPage reads them back from it for each page.
kestrand::Result<web::TemplateSet> ParseLogTemplates(web::NavLinks nav) {
  return web::TemplateSet::Parse(LogTemplates(), std::move(nav));
}

kestrand::Result<std::string> RenderLogPage(const web::TemplateSet& templates,
                                            const LogFilter& filter, const SearchResult& result) {
  return templates.Render(kLogsTemplate, PageValues(filter, result, templates.nav()));
}

}  // namespace logs
