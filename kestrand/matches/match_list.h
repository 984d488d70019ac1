// The match list: "/matches/" as a page and "/api/matches" as JSON, newest
// match first, from the match directory in memory, one page at a time
// (match_list_query.h has the parameters).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestrand/base/status.h"
#include "kestrand/http/handler.h"
#include "kestrand/matches/match_catalog.h"
#include "kestrand/web/template_set.h"

namespace matches {

inline constexpr std::string_view kMatchesPath = "/matches/";
inline constexpr std::string_view kMatchListApiPath = "/api/matches";
inline constexpr std::string_view kMatchApiPrefix = "/api/matches/";

// What one line of the list shows, as page text (not yet HTML-escaped).
struct MatchListEntry {
  std::string round;          // "Qualification"
  std::string instance;       // "1"
  std::string num;            // "5"
  std::string fields;         // "Field 1-2, Field 1-3"
  std::string start;          // "2024-05-06 12:34:56" (the first row's stored time)
  std::string duration;       // "2:15" from the first row to the last; "?" when unreadable
  std::string reports;        // "1234"
  std::string timeline_href;  // "/matches/1-1-5"
  std::string csv_href;       // "/matches/1-1-5.csv"
  bool operator==(const MatchListEntry&) const = default;
};

MatchListEntry MakeListEntry(const MatchSummary& match);

// "Field 1-2, Field 1-3" for the summary's fields.
std::string FieldsText(const MatchSummary& match);

// The list page for `query`; `page` nothing while the directory is not ready.
// `names`, when set, gives each match's teams, linked to their pages.
kestrand::Result<std::string> RenderMatchList(const web::TemplateSet& templates,
                                              const MatchPageQuery& query,
                                              const std::optional<MatchPage>& page,
                                              const DirectoryState& state,
                                              const MatchCatalog* names = nullptr);

// GET "/matches/": the page (200 also while not ready: it says so); 400 in
// plain text for a bad parameter.
void ServeMatchList(http::ResponseWriter& response, const http::Request& request,
                    const web::TemplateSet& templates, const MatchCatalog& catalog);

// GET "/api/matches": MatchListJson; 400 with a JSON error for a bad
// parameter; 503 with Retry-After while the directory is not ready.
void ServeMatchListJson(http::ResponseWriter& response, const http::Request& request,
                        const MatchCatalog& catalog);

}  // namespace matches
