// The one route table: every path the web interface serves, one row each,
// with the group its requests are counted in (the route_group label of
// /metrics), where its requests run, whether it needs field logging and
// whether "/" links it. The router's routes, the links on "/" and in the
// navigation bar, and the request-count groups are all derived from these rows; a new page is one
// row here plus its feature's own folder.
//
// Threads: the table is constant; Mount runs on the start-up thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrand/base/status.h"
#include "kestrand/home/home_page.h"
#include "kestrand/http/handler.h"
#include "kestrand/http/route.h"
#include "kestrand/http/router.h"
#include "kestrand/web/site_nav.h"

namespace metrics {
class Registry;
}
namespace logs {
class LogViewer;
}
namespace k4fieldlog {
class FieldLogServer;
}
namespace matches {
class MatchPages;
}
namespace live {
class LiveApi;
}
namespace teams {
class TeamPages;
}
namespace live_wall {
class LiveWallPage;
}
namespace incidents {
class IncidentsPage;
class IncidentsApi;
}  // namespace incidents

namespace routes {

// What serves a row; start-up mounts a feature's rows once it runs.
enum class Feature {
  kWebInterface,  // the static files and the metrics page, from the start
  kLogViewer,
  kFieldLog,
  kMatchPages,
  kLiveApi,
  kLiveWall,
  kHome,
  // Mounted with field logging off too, answering 503.
  kTeams,
  kIncidentsPage,
  kIncidentsApi,
};

// The objects the rows' handlers call; each must outlive the serving. Only
// the one of the feature being mounted needs to be set.
struct Features {
  const metrics::Registry* registry = nullptr;
  logs::LogViewer* log_viewer = nullptr;
  k4fieldlog::FieldLogServer* field_log = nullptr;
  matches::MatchPages* match_pages = nullptr;
  live::LiveApi* live_api = nullptr;
  live_wall::LiveWallPage* live_wall = nullptr;
  home::HomePage* home_page = nullptr;
  teams::TeamPages* team_pages = nullptr;              // unset: the team paths answer 503
  incidents::IncidentsPage* incidents_page = nullptr;  // unset: "/incidents/" answers 503
  incidents::IncidentsApi* incidents_api = nullptr;    // unset: /api/incidents answers 503
};

// A row's link on "/": its title, one line on what the page shows, and its
// shorter name in every page's navigation bar.
struct Link {
  std::string_view title;
  std::string_view about;
  std::string_view bar;
};
inline constexpr Link kUnlinked = {"", "", ""};

struct RouteRow {
  std::string_view pattern;  // as the router takes it (route.h)
  std::string_view group;    // one of RouteGroups()
  Feature feature;
  bool needs_field_log;  // served only while field logging is on
  http::RunsRule runs;
  // The handler sees the path below `pattern` ("/fields/1/2" as "1/2").
  bool strips_pattern;
  // The handler over `features`; empty when the feature is not set.
  http::Handler (*serve)(const Features& features);
  // Its link on "/", or kUnlinked.
  Link link;
};

// Every row, linked ones in the order "/" shows them.
std::span<const RouteRow> RouteTable();

// The route groups, in the order /metrics lists them (the router adds
// "other" after them).
std::vector<std::string> RouteGroups();

// The links of the rows served: all linked rows with field logging on,
// else those that do not need it.
std::vector<home::HomeLink> HomeLinks(bool field_log);

// The navigation bar's links: "/" as "Home", then those of HomeLinks, by
// their bar names.
web::NavLinks NavLinks(bool field_log);

// Mounts every row of `feature` on `router` (made with RouteGroups()); an
// error naming the row when its feature is not set or its group unknown.
// Every row but the field log's replies with the security headers
// (web/security_headers.h); "/" only for itself, not for the paths it
// catches.
kestrand::Status Mount(http::Router& router, Feature feature, const Features& features);

}  // namespace routes
