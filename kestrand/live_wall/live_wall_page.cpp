/*
 * Renders the live wall's page once and then answers requests with the stored text. New parses the
 * compiled-in templates, fills one with the values PageValues gathers from the server's tables,
 * and keeps only the finished string. Serve compares the path and writes that string, so a request
 * does no template work and a template error shows up when the page is made.
 */
#include "kestrand/live_wall/live_wall_page.h"

#include <span>

#include "k4field/k4field.h"
#include "kestrand/http/router.h"
#include "kestrand/incidents/incidents_api.h"
#include "kestrand/live/live_api.h"
#include "kestrand/match_naming/match_identity.h"
#include "kestrand/problems/field_silence.h"
#include "kestrand/problems/problem_kind.h"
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

// The strip's word for each kind of incident, in capitals to read across
// the room. noLink is a state of a station, never an incident.
struct KindWord {
  problems::ProblemKind kind;
  std::string_view word;
};
// PageValues walks these rows in order to build the page's Kinds list. A kind without a row here
// is missing from that list.
constexpr KindWord kKindWords[] = {
    {problems::ProblemKind::kLinkLost, "LINK LOST"},
    {problems::ProblemKind::kLowBattery, "LOW BATTERY"},
    {problems::ProblemKind::kPoorRadio, "POOR RADIO"},
    {problems::ProblemKind::kFieldSilent, "FIELD SILENT"},
};

// Numbers go in as text through std::to_string, and string views are copied into std::string
// first.
mustache::data PageValues(std::string_view fields_path, std::span<const web::NavLink> nav) {
  mustache::data rounds(mustache::data::type::list);
  for (const matches::NamedRound& named : matches::NamedRounds()) {
    mustache::data round;
    round.set("Number", std::to_string(named.round));
    round.set("Name", std::string(named.name));
    rounds.push_back(round);
  }
  mustache::data teams(mustache::data::type::list);
  // Index counts from 0, the team's place in the record, and the same number picks its colour and
  // station name.
  for (size_t team = 0; team < k4field::kTeamCount; ++team) {
    mustache::data cell;
    cell.set("Index", std::to_string(team));
    cell.set("Colour", std::string(matches::TeamColour(team)));
    cell.set("Station", matches::StationName(team));
    teams.push_back(cell);
  }
  mustache::data kinds(mustache::data::type::list);
  for (const KindWord& kind : kKindWords) {
    mustache::data named;
    // Name is the server's own name for the kind and Word is what people read, so the two can
    // change separately.
    named.set("Name", std::string(problems::ProblemName(kind.kind)));
    named.set("Word", std::string(kind.word));
    kinds.push_back(named);
  }
  mustache::data values;
  web::SetPageHead(
      values,
      {.title = kLiveTitle, .path = kLivePath, .nav = nav, .stylesheets = {kLiveStylesheet}});
  values.set("Rounds", rounds);
  values.set("Teams", teams);
  values.set("Kinds", kinds);
  values.set("EventsPath", std::string(live::kEventsApiPath));
  values.set("FieldsPath", std::string(fields_path));
  // Where the script reads the incidents going on when it (re)connects.
  values.set("IncidentsPath", std::string(incidents::kIncidentsApiPath));
  // The page tells a field gone quiet by the server's rule, never its own.
  values.set("FieldSilentAfterMs", std::to_string(problems::kFieldSilentAfterMs));
  return values;
}

}  // namespace

kestrand::Result<std::unique_ptr<LiveWallPage>> LiveWallPage::New(
    std::string_view fields_path, std::span<const web::NavLink> nav) {
  using Made = kestrand::Result<std::unique_ptr<LiveWallPage>>;
  // Either step can fail, and each failure returns its error before a LiveWallPage exists, so a
  // caller never gets a half-made page.
  kestrand::Result<web::TemplateSet> templates = web::TemplateSet::Parse(LiveWallTemplates());
  if (!templates.ok()) return Made::Error(templates.error());
  kestrand::Result<std::string> page =
      templates->Render(kLiveTemplate, PageValues(fields_path, nav));
  if (!page.ok()) return Made::Error(page.error());
  // The constructor is private, which std::make_unique could not reach, hence the plain new inside
  // the unique_ptr.
  return Made::Ok(std::unique_ptr<LiveWallPage>(new LiveWallPage(std::move(page).value())));
}

void LiveWallPage::Serve(http::ResponseWriter& response, const http::Request& request) const {
  // The match is exact: "/live/" gets the page, while "/live/x" is answered as not found.
  if (request.path != kLivePath) {
    http::NotFound(response, request);
    return;
  }
  web::WritePage(response, page_);
}

}  // namespace live_wall
