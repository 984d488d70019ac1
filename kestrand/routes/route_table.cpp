/*
 * Turns one constant array of rows into mounted handlers, request-count groups and the links on
 * the home page and in the navigation bar. Mount picks the rows of one feature, asks each row's
 * serve function for a handler over the caller's objects, strips the prefix where the row says so,
 * wraps the result for the security headers and gives it to the router. HomeLinks and NavLinks
 * walk the same rows with one shared filter, so the order of the rows is the order of the links.
 * The group names are a separate list, and a row's group has to be in it before the row can be
 * mounted.
 */
#include "kestrand/routes/route_table.h"

#include <array>
#include <utility>

#include "kestrand/http/static_files.h"
#include "kestrand/incidents/incidents_api.h"
#include "kestrand/incidents/incidents_page.h"
#include "kestrand/k4fieldlog/field_log_server.h"
#include "kestrand/live/live_api.h"
#include "kestrand/live_wall/live_wall_page.h"
#include "kestrand/logs/log_page.h"
#include "kestrand/logs/log_viewer.h"
#include "kestrand/matches/match_list.h"
#include "kestrand/matches/match_pages.h"
#include "kestrand/server_metrics.h"
#include "kestrand/teams/team_pages.h"
#include "kestrand/web/security_headers.h"
#include "kestrand/web/team_path.h"

namespace routes {
namespace {

using http::OnHandlerThread;
using http::OnIoThread;

// In the order /metrics lists them.
constexpr std::array<std::string_view, 10> kRouteGroups = {
    "home", "static", "fields", "matches", "teams", "incidents", "live", "logs", "api", "metrics"};

// "/" in the navigation bar; the home page does not link itself.
constexpr std::string_view kHomeBarTitle = "Home";

// `kMethod` of `served` as a handler; empty when `served` is not set.
template <auto kMethod, typename Served>
http::Handler Calling(Served* served) {
  // The empty handler is how a row reports that its object is not set: Mount tests for it and
  // returns an error instead of mounting the path.
  if (served == nullptr) return nullptr;
  // Captures the object's pointer by value and not the Features it came from, so the Features may
  // be a temporary. The object itself must live as long as the route.
  return [served](http::ResponseWriter& response, const http::Request& request) {
    (served->*kMethod)(response, request);
  };
}

// `kMethod` of `served` while field logging is on, else `off`, an answer
// that says it is off (so these rows mount without their feature).
template <auto kMethod, typename Served>
http::Handler CallingOr(Served* served, void (*off)(http::ResponseWriter&, const http::Request&)) {
  // The result is not empty even without an object, so Mount's check passes and the path is
  // mounted. The choice is made once, at mount time: setting the pointer in Features later does
  // not switch a mounted route over.
  if (served == nullptr) return off;
  return Calling<kMethod>(served);
}

// The team rows' handler, as CallingOr.
template <auto kMethod>
http::Handler TeamsOr(const Features& f, void (*off)(http::ResponseWriter&, const http::Request&)) {
  // The team rows all read f.team_pages, so they are on or off together; what differs between them
  // is the method and the form of the "off" answer.
  return CallingOr<kMethod>(f.team_pages, off);
}

// Mount takes a feature's rows in this order, so the first one without a handler is the one its
// error names. The serve lambdas capture nothing, which lets them convert to the plain function
// pointer in RouteRow and keeps the array constexpr.
constexpr RouteRow kRoutes[] = {
    {.pattern = home::kHomePath,
     .group = "home",
     .feature = Feature::kHome,
     .needs_field_log = false,
     .runs = OnIoThread,
     .strips_pattern = false,
     .serve = [](const Features& f) { return Calling<&home::HomePage::Serve>(f.home_page); },
     .link = kUnlinked},
    {.pattern = home::kSummaryApiPath,
     .group = "api",
     .feature = Feature::kHome,
     .needs_field_log = false,
     .runs = OnIoThread,
     .strips_pattern = false,
     .serve = [](const Features& f) { return Calling<&home::HomePage::ServeSummary>(f.home_page); },
     .link = kUnlinked},
    {.pattern = http::kStaticPath,
     .group = "static",
     .feature = Feature::kWebInterface,
     .needs_field_log = false,
     .runs = OnIoThread,
     .strips_pattern = false,
     .serve = [](const Features&) { return http::Handler(http::ServeStatic); },
     .link = kUnlinked},
    {.pattern = http::kFaviconPath,
     .group = "static",
     .feature = Feature::kWebInterface,
     .needs_field_log = false,
     .runs = OnIoThread,
     .strips_pattern = false,
     .serve = [](const Features&) { return http::Handler(http::ServeFavicon); },
     .link = kUnlinked},

    {.pattern = live_wall::kLivePath,
     .group = "live",
     .feature = Feature::kLiveWall,
     .needs_field_log = true,
     .runs = OnIoThread,
     .strips_pattern = false,
     .serve =
         [](const Features& f) { return Calling<&live_wall::LiveWallPage::Serve>(f.live_wall); },
     .link = {"Live wall",
              "Every field on one screen, updated as reports arrive; problems stand out", "Live"}},

    {.pattern = k4fieldlog::kFieldsPrefix,
     .group = "fields",
     .feature = Feature::kFieldLog,
     .needs_field_log = true,
     .runs = k4fieldlog::FieldLogServer::RunsFor,
     .strips_pattern = true,
     .serve =
         [](const Features& f) { return Calling<&k4fieldlog::FieldLogServer::Serve>(f.field_log); },
     .link = {"Fields", "The live status of every field, and the match data download", "Fields"}},

    {.pattern = matches::kMatchesPath,
     .group = "matches",
     .feature = Feature::kMatchPages,
     .needs_field_log = true,
     .runs = OnHandlerThread,
     .strips_pattern = true,
     .serve =
         [](const Features& f) {
           // Uses Calling and not CallingOr: without match_pages the handler is empty and Mount
           // fails, so this feature can be mounted only once its object exists.
           return Calling<&matches::MatchPages::ServeMatches>(f.match_pages);
         },
     .link = {"Matches",
              "Every recorded match: a timeline of its four teams (link, mode, battery, radio) "
              "and its CSV",
              "Matches"}},
    {.pattern = matches::kMatchListApiPath,
     .group = "api",
     .feature = Feature::kMatchPages,
     .needs_field_log = true,
     .runs = OnIoThread,
     .strips_pattern = false,
     .serve =
         [](const Features& f) {
           // This row runs by OnIoThread while the other two rows of MatchPages run by
           // OnHandlerThread. State these methods share has to allow for calls from both kinds of
           // thread.
           return Calling<&matches::MatchPages::ServeListJson>(f.match_pages);
         },
     .link = kUnlinked},
    {.pattern = matches::kMatchApiPrefix,
     .group = "api",
     .feature = Feature::kMatchPages,
     .needs_field_log = true,
     .runs = OnHandlerThread,
     .strips_pattern = true,
     .serve =
         [](const Features& f) { return Calling<&matches::MatchPages::ServeApi>(f.match_pages); },
     .link = kUnlinked},

    {.pattern = web::kTeamsPath,
     .group = "teams",
     .feature = Feature::kTeams,
     .needs_field_log = true,
     .runs = OnIoThread,
     .strips_pattern = true,
     .serve =
         [](const Features& f) {
           // A page path, so its "off" answer is the page form; the two API rows below pass the
           // JSON form, so a client of /api/ gets JSON with the 503 too.
           return TeamsOr<&teams::TeamPages::ServePages>(f, teams::ServeFieldLogOff);
         },
     .link = {"Teams",
              "Each team's matches across fields: where its link was lost, its battery and "
              "radio. Is it the robot or the field?",
              "Teams"}},
    {.pattern = web::kTeamsApiPath,
     .group = "api",
     .feature = Feature::kTeams,
     .needs_field_log = true,
     .runs = OnIoThread,
     .strips_pattern = false,
     .serve =
         [](const Features& f) {
           return TeamsOr<&teams::TeamPages::ServeListJson>(f, teams::ServeFieldLogOffJson);
         },
     .link = kUnlinked},
    {.pattern = web::kTeamsApiPrefix,
     .group = "api",
     .feature = Feature::kTeams,
     .needs_field_log = true,
     .runs = OnIoThread,
     .strips_pattern = true,
     .serve =
         [](const Features& f) {
           // The path arrives here already stripped, so a request for "/api/teams/1A" is seen as
           // "1A". The list has its own row above, which keeps its path whole.
           return TeamsOr<&teams::TeamPages::ServeApi>(f, teams::ServeFieldLogOffJson);
         },
     .link = kUnlinked},

    {.pattern = incidents::kIncidentsPath,
     .group = "incidents",
     .feature = Feature::kIncidentsPage,
     .needs_field_log = true,
     .runs = OnIoThread,
     .strips_pattern = true,
     .serve =
         [](const Features& f) {
           // The page and the API below are separate features with separate objects, so each needs
           // its own Mount call and can be off without the other.
           return CallingOr<&incidents::IncidentsPage::Serve>(f.incidents_page,
                                                              incidents::ServeIncidentsFieldLogOff);
         },
     .link = {"Incidents",
              "What went wrong today, newest first and live: lost links, low batteries, poor "
              "radio, silent fields; and for the day, robot or field?",
              "Incidents"}},
    {.pattern = incidents::kIncidentsApiPath,
     .group = "api",
     .feature = Feature::kIncidentsApi,
     .needs_field_log = true,
     .runs = OnIoThread,
     .strips_pattern = false,
     .serve =
         [](const Features& f) {
           return CallingOr<&incidents::IncidentsApi::ServeList>(f.incidents_api,
                                                                 incidents::ServeFieldLogOff);
         },
     .link = kUnlinked},

    {.pattern = live::kFieldsApiPath,
     .group = "api",
     .feature = Feature::kLiveApi,
     .needs_field_log = true,
     .runs = OnIoThread,
     .strips_pattern = false,
     .serve = [](const Features& f) { return Calling<&live::LiveApi::ServeFieldList>(f.live_api); },
     .link = kUnlinked},
    {.pattern = live::kFieldApiPrefix,
     .group = "api",
     .feature = Feature::kLiveApi,
     .needs_field_log = true,
     .runs = OnIoThread,
     .strips_pattern = true,
     .serve = [](const Features& f) { return Calling<&live::LiveApi::ServeField>(f.live_api); },
     .link = kUnlinked},
    {.pattern = live::kEventsApiPath,
     .group = "api",
     .feature = Feature::kLiveApi,
     .needs_field_log = true,
     .runs = OnIoThread,
     .strips_pattern = false,
     .serve = [](const Features& f) { return Calling<&live::LiveApi::ServeEvents>(f.live_api); },
     .link = kUnlinked},

    {.pattern = logs::kLogsPagePath,
     .group = "logs",
     .feature = Feature::kLogViewer,
     .needs_field_log = false,
     .runs = OnHandlerThread,
     .strips_pattern = false,
     .serve = [](const Features& f) { return Calling<&logs::LogViewer::ServePage>(f.log_viewer); },
     .link = {"Logs",
              "The application logs, newest first: filter by level, host, app, client, text and "
              "time; follow new rows as they arrive",
              "Logs"}},
    {.pattern = logs::kLogsApiPath,
     .group = "api",
     .feature = Feature::kLogViewer,
     .needs_field_log = false,
     .runs = OnHandlerThread,
     .strips_pattern = false,
     .serve = [](const Features& f) { return Calling<&logs::LogViewer::ServeApi>(f.log_viewer); },
     .link = kUnlinked},
    {.pattern = logs::kLogsHistogramPath,
     .group = "api",
     .feature = Feature::kLogViewer,
     .needs_field_log = false,
     .runs = OnHandlerThread,
     .strips_pattern = false,
     .serve =
         [](const Features& f) { return Calling<&logs::LogViewer::ServeHistogram>(f.log_viewer); },
     .link = kUnlinked},
    {.pattern = logs::kLogsEventsPath,
     .group = "logs",
     .feature = Feature::kLogViewer,
     .needs_field_log = false,
     .runs = OnIoThread,
     .strips_pattern = false,
     .serve =
         [](const Features& f) { return Calling<&logs::LogViewer::ServeEvents>(f.log_viewer); },
     .link = kUnlinked},

    {.pattern = kestrand::kMetricsPath,
     .group = "metrics",
     .feature = Feature::kWebInterface,
     .needs_field_log = false,
     .runs = OnIoThread,
     .strips_pattern = false,
     .serve =
         [](const Features& f) {
           // The static rows ignore Features and come earlier, so mounting kWebInterface without a
           // registry adds those two routes first and then fails at this row.
           return f.registry == nullptr ? http::Handler() : kestrand::MetricsHandler(*f.registry);
         },
     .link = {"Metrics",
              "What arrived, was stored or dropped and why, and how long commits take "
              "(Prometheus format)",
              "Metrics"}},
};

// `handler` of `row` as it replies: ours with the security headers; the
// field log's own pages keep their headers exactly. "/" also takes every
// path no other row takes, with the plain "404 page not found", which
// keeps its headers too: only "/" itself is ours.
http::Handler WithOurHeaders(const RouteRow& row, http::Handler handler) {
  // Tests the feature and not the path, so a new row under kFieldLog would go out without the
  // security headers as well.
  if (row.feature == Feature::kFieldLog) return handler;
  if (row.pattern != home::kHomePath) return web::WithSecurityHeaders(std::move(handler));
  return
      [handler = std::move(handler)](http::ResponseWriter& response, const http::Request& request) {
        // Decided for each request, because one handler answers both "/" and the unknown paths:
        // "/" gets the headers, "/nowhere" goes straight on. They are set before the handler runs,
        // since the handler writes the reply.
        if (request.path == home::kHomePath) web::SetSecurityHeaders(response);
        handler(response, request);
      };
}

}  // namespace

// The span views an array with static storage, so it stays valid for the whole run.
std::span<const RouteRow> RouteTable() { return kRoutes; }

// A row with a new group name needs that name in kRouteGroups too, or Mount returns the router's
// error for it.
std::vector<std::string> RouteGroups() {
  return std::vector<std::string>(kRouteGroups.begin(), kRouteGroups.end());
}

std::vector<home::HomeLink> HomeLinks(bool field_log) {
  std::vector<home::HomeLink> links;
  for (const RouteRow& row : kRoutes) {
    // An empty title is what marks a row as kUnlinked. The team and incident pages need field
    // logging, so their links go when it is off, although their paths can still be mounted to
    // answer 503.
    if (row.link.title.empty() || (row.needs_field_log && !field_log)) continue;
    links.push_back(home::HomeLink{row.pattern, row.link.title, row.link.about});
  }
  return links;
}

web::NavLinks NavLinks(bool field_log) {
  // The "/" row is unlinked, so the loop below cannot add it; it is put in front by hand and
  // appears once.
  web::NavLinks links = {{home::kHomePath, kHomeBarTitle}};
  for (const RouteRow& row : kRoutes) {
    // The same test as in HomeLinks. If the two differed, the bar and the home page would offer
    // different pages.
    if (row.link.title.empty() || (row.needs_field_log && !field_log)) continue;
    links.push_back({row.pattern, row.link.bar});
  }
  return links;
}

// Stops at the first failure and does not take back the rows already mounted, so after an error
// the router may hold part of the feature.
kestrand::Status Mount(http::Router& router, Feature feature, const Features& features) {
  for (const RouteRow& row : kRoutes) {
    if (row.feature != feature) continue;
    const std::string pattern(row.pattern);
    http::Handler handler = row.serve(features);
    // Has to come before the wrapping below: the wrapper for "/" is a lambda, which makes a
    // non-empty handler even around an empty one, so a later test would miss it.
    if (handler == nullptr) {
      return kestrand::Status::Error("route " + pattern + ": its feature is not running");
    }
    if (row.strips_pattern) handler = http::StripPrefix(pattern, std::move(handler));
    // Goes outside StripPrefix, so the header wrapper still sees the full request path, which it
    // compares with "/".
    handler = WithOurHeaders(row, std::move(handler));
    kestrand::Status mounted =
        router.Handle(http::Route{pattern, std::string(row.group), row.runs, std::move(handler)});
    // The router's own error, such as an unknown group, is passed on unchanged.
    if (!mounted.ok()) return mounted;
  }
  return kestrand::Status();
}

}  // namespace routes
