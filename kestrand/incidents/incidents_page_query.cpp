#include "kestrand/incidents/incidents_page_query.h"

#include <charconv>

#include "kestrand/matches/match_list_query.h"
#include "kestrand/web/form_values.h"
#include "kestrand/web/team_path.h"

namespace incidents {
namespace {

using Parsed = kestrand::Result<IncidentsPageQuery>;

constexpr uint64_t kMaxFieldPart = 255;
constexpr char kCursorSeparator = '.';

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::optional<fieldindex::FieldKey> ParseField(std::string_view text) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::optional<uint64_t> set = web::ParseUnsignedDecimal(text.substr(0, dash));
  const std::optional<uint64_t> field = web::ParseUnsignedDecimal(text.substr(dash + 1));
  if (!set || !field || *set > kMaxFieldPart || *field > kMaxFieldPart) return std::nullopt;
  return k4fieldlog::MakeFieldKey(static_cast<uint8_t>(*set), static_cast<uint8_t>(*field));
}

std::string CursorText(const fieldindex::IncidentCursor& cursor) {
  return std::to_string(cursor.start_wall_ms) + kCursorSeparator + std::to_string(cursor.id);
}

std::optional<fieldindex::IncidentCursor> ParseCursor(std::string_view text) {
  const size_t separator = text.find(kCursorSeparator);
  if (separator == std::string_view::npos) return std::nullopt;
  fieldindex::IncidentCursor cursor;
  const std::string_view wall = text.substr(0, separator);
  const std::string_view id = text.substr(separator + 1);
  if (std::from_chars(wall.data(), wall.data() + wall.size(), cursor.start_wall_ms).ptr !=
          wall.data() + wall.size() ||
      std::from_chars(id.data(), id.data() + id.size(), cursor.id).ptr != id.data() + id.size()) {
    return std::nullopt;
  }
  if (CursorText(cursor) != text) return std::nullopt;
  return cursor;
}

}  // namespace

bool IsIncidentKind(problems::ProblemKind kind) { return kind != problems::ProblemKind::kNoLink; }

fieldindex::IncidentFilter IncidentsPageQuery::FilterOn(std::string_view day) const {
  fieldindex::IncidentFilter filter;
  filter.kind = kind;
  filter.field = field;
  if (!team.empty()) filter.team = team;
  filter.since = std::string(day);
  return filter;
}

kestrand::Result<IncidentsPageQuery> ParseIncidentsPageQuery(std::string_view raw_query) {
  const web::FormValues values = web::ParseURLEncoded(raw_query);
  IncidentsPageQuery query;
  if (const std::string_view field = web::FirstValue(values, "field"); !field.empty()) {
    query.field = ParseField(field);
    if (!query.field) {
      return Parsed::Error(
          "field must be a field set and field as S-F, each from 0 to 255 (like 1-2), not " +
          Quoted(field));
    }
  }
  query.team = std::string(web::FirstValue(values, "team"));
  if (query.team.size() > web::kMaxTeamNameBytes) {
    return Parsed::Error("team must be a team's whole name, at most " +
                         std::to_string(web::kMaxTeamNameBytes) + " bytes, not " +
                         Quoted(query.team));
  }
  if (const std::string_view kind = web::FirstValue(values, "kind"); !kind.empty()) {
    query.kind = problems::ParseProblemKind(kind);
    if (!query.kind || !IsIncidentKind(*query.kind)) {
      return Parsed::Error("kind must be linkLost, lowBattery, poorRadio or fieldSilent, not " +
                           Quoted(kind));
    }
  }
  if (const std::string_view limit = web::FirstValue(values, "limit"); !limit.empty()) {
    const std::optional<uint64_t> parsed = web::ParseUnsignedDecimal(limit);
    if (!parsed || *parsed < 1 || *parsed > fieldindex::kMaxIncidentPage) {
      return Parsed::Error("limit must be a whole number from 1 to " +
                           std::to_string(fieldindex::kMaxIncidentPage) + ", not " + Quoted(limit));
    }
    query.limit = static_cast<size_t>(*parsed);
  }
  if (const std::string_view before = web::FirstValue(values, "before"); !before.empty()) {
    query.before = ParseCursor(before);
    if (!query.before) {
      return Parsed::Error("before must be the \"next\" of an earlier page, not " + Quoted(before));
    }
  }
  return Parsed::Ok(std::move(query));
}

std::string OlderPageQuery(const IncidentsPageQuery& query,
                           const fieldindex::IncidentCursor& next) {
  std::string text = "?";
  if (query.field) text += "field=" + matches::FieldParameterText(*query.field) + "&";
  if (!query.team.empty()) text += "team=" + web::PercentEncode(query.team) + "&";
  if (query.kind) text += "kind=" + std::string(problems::ProblemName(*query.kind)) + "&";
  if (query.limit != fieldindex::kDefaultIncidentPage) {
    text += "limit=" + std::to_string(query.limit) + "&";
  }
  return text + "before=" + CursorText(next);
}

}  // namespace incidents
