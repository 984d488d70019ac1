#include "kestrand/live_wall/live_wall_page.h"

#include <span>

#include "k4field/k4field.h"
#include "kestrand/http/router.h"
#include "kestrand/live/live_api.h"
#include "kestrand/match_naming/match_identity.h"
#include "kestrand/web/page_head.h"
#include "kestrand/web/page_reply.h"
#include "kestrand/web/template_set.h"

namespace live_wall {

// The page's template, compiled in (kestran_embed_files in CMakeLists.txt).
std::span<const web::TemplateFile> LiveWallTemplates();

namespace {

namespace mustache = kainjow::mustache;

constexpr std::string_view kLiveTemplate = "live.tmpl.html";
constexpr std::string_view kLiveTitle = "Fields, live";
constexpr std::string_view kLiveStylesheet = "/static/live.css";

mustache::data PageValues(std::string_view fields_path, std::span<const web::NavLink> nav) {
  mustache::data rounds(mustache::data::type::list);
  for (const matches::NamedRound& named : matches::NamedRounds()) {
    mustache::data round;
    round.set("Number", std::to_string(named.round));
    round.set("Name", std::string(named.name));
    rounds.push_back(round);
  }
  mustache::data teams(mustache::data::type::list);
  for (size_t team = 0; team < k4field::kTeamCount; ++team) {
    mustache::data cell;
    cell.set("Index", std::to_string(team));
    cell.set("Colour", std::string(matches::TeamColour(team)));
    cell.set("Station", matches::StationName(team));
    teams.push_back(cell);
  }
  mustache::data values;
  web::SetPageHead(values, {.title = kLiveTitle,
                           .path = kLivePath,
                           .nav = nav,
                           .stylesheets = {kLiveStylesheet}});
  values.set("Rounds", rounds);
  values.set("Teams", teams);
  values.set("EventsPath", std::string(live::kEventsApiPath));
  values.set("FieldsPath", std::string(fields_path));
  return values;
}

}  // namespace

kestrand::Result<std::unique_ptr<LiveWallPage>> LiveWallPage::New(std::string_view fields_path,
                                                                   std::span<const web::NavLink> nav) {
  using Made = kestrand::Result<std::unique_ptr<LiveWallPage>>;
  kestrand::Result<web::TemplateSet> templates = web::TemplateSet::Parse(LiveWallTemplates());
  if (!templates.ok()) return Made::Error(templates.error());
  kestrand::Result<std::string> page = templates->Render(kLiveTemplate, PageValues(fields_path, nav));
  if (!page.ok()) return Made::Error(page.error());
  return Made::Ok(std::unique_ptr<LiveWallPage>(new LiveWallPage(std::move(page).value())));
}

void LiveWallPage::Serve(http::ResponseWriter& response, const http::Request& request) const {
  if (request.path != kLivePath) {
    http::NotFound(response, request);
    return;
  }
  web::WritePage(response, page_);
}

}  // namespace live_wall
