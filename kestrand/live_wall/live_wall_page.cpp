#include "kestrand/live_wall/live_wall_page.h"

#include <array>
#include <span>

#include "k4field/k4field.h"
#include "kestrand/http/router.h"
#include "kestrand/k4fieldlog/field_log_server.h"
#include "kestrand/k4fieldlog/pages.h"
#include "kestrand/k4fieldlog/template_set.h"
#include "kestrand/live/live_api.h"
#include "kestrand/matches/match_identity.h"

extern "C" const char kestran_live_wall_tmpl_begin[];
extern "C" const char kestran_live_wall_tmpl_end[];

namespace live_wall {
namespace {

namespace mustache = kainjow::mustache;

constexpr std::string_view kLiveTemplate = "live.tmpl.html";

std::span<const k4fieldlog::TemplateFile> LiveWallTemplates() {
  static const std::array<k4fieldlog::TemplateFile, 1> kFiles = {{
      {kLiveTemplate, std::string_view(kestran_live_wall_tmpl_begin,
                                       static_cast<size_t>(kestran_live_wall_tmpl_end -
                                                           kestran_live_wall_tmpl_begin))},
  }};
  return kFiles;
}

mustache::data PageValues() {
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
  values.set("Rounds", rounds);
  values.set("Teams", teams);
  values.set("EventsPath", std::string(live::kEventsApiPath));
  values.set("FieldsPath", std::string(k4fieldlog::kFieldsPrefix));
  return values;
}

}  // namespace

kestrand::Result<std::unique_ptr<LiveWallPage>> LiveWallPage::New() {
  using Made = kestrand::Result<std::unique_ptr<LiveWallPage>>;
  kestrand::Result<k4fieldlog::TemplateSet> templates =
      k4fieldlog::TemplateSet::Parse(LiveWallTemplates());
  if (!templates.ok()) return Made::Error(templates.error());
  kestrand::Result<std::string> page = templates->Render(kLiveTemplate, PageValues());
  if (!page.ok()) return Made::Error(page.error());
  return Made::Ok(std::unique_ptr<LiveWallPage>(new LiveWallPage(std::move(page).value())));
}

void LiveWallPage::Serve(http::ResponseWriter& response, const http::Request& request) const {
  if (request.path != kLivePath) {
    http::NotFound(response, request);
    return;
  }
  response.SetHeader("Content-Type", k4fieldlog::kHTMLContentType);
  response.Write(page_);
}

}  // namespace live_wall
