// The team pages, as the route table places them:
//   /teams/             every team with its counts, and a filter box (page)
//   /teams/<team>       one row per match in time order, each with its link
//                       strip and timeline link (page)
//   /api/teams          the team list (JSON, team_json.h)
//   /api/teams/<team>   a team's history (JSON)
// with <team> written as team_path.h writes it. All are made from the team
// index in memory.
//
// The list takes `limit` (1 to 1000, 100 when absent), `before` (the next
// of an earlier page: the teams after that name) and, on the page, `team`
// (text the name holds, ASCII letters in either case). A malformed team
// name answers 400, an unknown one 404, and while the index is being built
// 503 with Retry-After; JSON answers give their errors as JSON objects.
//
// Threads: made by the start-up thread, then read by request threads,
// several at once (the index locks); nothing changes after New.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kestrand/base/status.h"
#include "kestrand/http/handler.h"
#include "kestrand/fieldindex/team_index.h"
#include "kestrand/web/template_set.h"

namespace teams {

inline constexpr size_t kDefaultTeamPage = 100;
inline constexpr size_t kMaxTeamPage = 1000;

struct TeamListQuery {
  size_t limit = kDefaultTeamPage;
  std::optional<std::string> before;
  std::string contains;  // the page's filter
};

// The query, or what is wrong with it.
kestrand::Result<TeamListQuery> ParseTeamListQuery(std::string_view raw_query);

// Distinct fields on which the entries lost their link.
size_t FieldsWithLosses(std::span<const fieldindex::TeamMatch> matches);

class TeamPages {
 public:
  // Parses the embedded templates; the parse error otherwise. `index` must
  // outlive the pages.
  static kestrand::Result<std::unique_ptr<TeamPages>> New(const fieldindex::TeamIndex& index,
                                                          web::NavLinks nav);

  // "/api/teams".
  void ServeListJson(http::ResponseWriter& response, const http::Request& request) const;
  // The two subtrees, prefixes removed.
  void ServePages(http::ResponseWriter& response, const http::Request& request) const;
  void ServeApi(http::ResponseWriter& response, const http::Request& request) const;

 private:
  TeamPages(const fieldindex::TeamIndex& index, web::TemplateSet templates)
      : index_(index), templates_(std::move(templates)) {}

  void ServeListPage(http::ResponseWriter& response, const http::Request& request) const;
  void ServeTeamPage(http::ResponseWriter& response, std::string_view segment) const;
  void ServeTeamJson(http::ResponseWriter& response, std::string_view segment) const;

  const fieldindex::TeamIndex& index_;
  const web::TemplateSet templates_;
};

// Every team path while field logging is off: 503, as a JSON error under
// "/api/".
void ServeFieldLogOff(http::ResponseWriter& response, const http::Request& request);
void ServeFieldLogOffJson(http::ResponseWriter& response, const http::Request& request);

// Embedded by the build (kestran_embed_files).
std::span<const web::TemplateFile> TeamTemplates();

}  // namespace teams
