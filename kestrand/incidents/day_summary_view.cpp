/*
 * Turns one day's summary into the values a mustache template reads and into the JSON of a bar
 * chart. DaySummaryValues builds one list entry per field and one per team, in the summary's
 * order, then adds the chart's JSON and a sentence that says the same in words. Tables, chart and
 * sentence all come from the same summary, so their numbers agree; nothing is sorted or left out
 * here.
 */
#include "kestrand/incidents/day_summary_view.h"

#include "kestrand/base/json_writer.h"
#include "kestrand/incidents/day_summary_hints.h"
#include "kestrand/match_naming/match_identity.h"
#include "kestrand/matches/match_list_query.h"
#include "kestrand/problems/problem_kind.h"
#include "kestrand/web/team_path.h"

namespace incidents {
namespace {

namespace mustache = kainjow::mustache;
using fieldindex::FieldLosses;
using fieldindex::TeamLossFields;

// Only a count of exactly 1 takes the singular, so 0 would read "0 losses".
std::string Plural(int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

mustache::data FieldLine(const FieldLosses& field, std::string_view page_path) {
  mustache::data line;
  line.set("Field", matches::FieldName(field.field));
  // The path is joined with "?", so page_path must not carry a query of its own. Both values use
  // the spellings that ParseIncidentQuery's `field` and `kind` parameters are read in.
  line.set("FilterHref",
           std::string(page_path) + "?field=" + matches::FieldParameterText(field.field) +
               "&kind=" + std::string(problems::ProblemName(problems::ProblemKind::kLinkLost)));
  line.set("Losses", std::to_string(field.losses));
  line.set("Teams", std::to_string(field.teams));
  line.set("Hinted", FieldHinted(field));
  line.set("Hint", FieldHintText(field));
  return line;
}

mustache::data TeamLine(const TeamLossFields& team) {
  mustache::data line;
  line.set("Team", team.team);
  line.set("Href", web::TeamPageHref(team.team));
  std::string fields;
  for (const fieldindex::FieldKey field : team.fields) {
    if (!fields.empty()) fields += ", ";
    fields += matches::FieldParameterText(field);
  }
  line.set("Fields", fields);
  line.set("Losses", std::to_string(team.losses));
  line.set("Hinted", RobotHinted(team));
  line.set("Hint", RobotHintText(team));
  return line;
}

// What the chart shows, in words, for its accessible name.
std::string ChartLabel(const fieldindex::DaySummary& summary) {
  int64_t losses = 0;
  const FieldLosses* most = nullptr;
  for (const FieldLosses& field : summary.fields) {
    losses += field.losses;
    // The strict comparison keeps the first of equally hit fields: with losses 4, 4 and 2 the
    // label names the first one.
    if (most == nullptr || field.losses > most->losses) most = &field;
  }
  // `most` is null only when the summary has no fields, so past this return it can be
  // dereferenced.
  if (most == nullptr) return "No link losses today";
  return "Link losses per field today: " + Plural(losses, "loss", "losses") + " on " +
         Plural(static_cast<int64_t>(summary.fields.size()), "field", "fields") + ", most on " +
         matches::FieldName(most->field) + " (" + std::to_string(most->losses) + ")";
}

}  // namespace

// The three arrays are parallel: the same index means the same field in each. All three loops must
// therefore walk summary.fields in the same order, without skipping an entry in just one of them.
std::string LossChartJson(const fieldindex::DaySummary& summary) {
  kestrand::JsonWriter json;
  json.StartObject();
  json.Key("fields");
  json.StartArray();
  for (const FieldLosses& field : summary.fields) {
    json.String(matches::FieldParameterText(field.field));
  }
  json.EndArray();
  json.Key("losses");
  json.StartArray();
  for (const FieldLosses& field : summary.fields) json.Int64(field.losses);
  json.EndArray();
  json.Key("teams");
  json.StartArray();
  for (const FieldLosses& field : summary.fields) json.Int64(field.teams);
  json.EndArray();
  json.EndObject();
  return json.Text();
}

mustache::data DaySummaryValues(const fieldindex::DaySummary& summary, std::string_view page_path) {
  mustache::data values;
  mustache::data fields(mustache::data::type::list);
  for (const FieldLosses& field : summary.fields) fields.push_back(FieldLine(field, page_path));
  mustache::data teams(mustache::data::type::list);
  for (const TeamLossFields& team : summary.teams) teams.push_back(TeamLine(team));
  // Decided by the fields alone, the same test that makes ChartLabel say there were no losses.
  values.set("HasLosses", !summary.fields.empty());
  values.set("FieldLines", fields);
  values.set("TeamLines", teams);
  // The thresholds go out as values so that a template can state them without a copy of the
  // numbers that could drift.
  values.set("FieldHintTeams", std::to_string(kFieldHintTeams));
  values.set("RobotHintFields", std::to_string(kRobotHintFields));
  values.set("Cut", summary.cut);
  values.set("MaxLines", std::to_string(fieldindex::kMaxSummaryLines));
  values.set("ChartData", LossChartJson(summary));
  values.set("ChartLabel", ChartLabel(summary));
  return values;
}

}  // namespace incidents
