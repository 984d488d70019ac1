#include "kestrand/matches/match_list.h"

#include "kestrand/base/diag_log.h"
#include "kestrand/http/json_reply.h"
#include "kestrand/http/status_codes.h"
#include "kestrand/k4fieldlog/stored_time.h"
#include "kestrand/matches/match_identity.h"
#include "kestrand/matches/match_json.h"
#include "kestrand/matches/match_templates.h"
#include "kestrand/matches/match_time.h"
#include "kestrand/web/content_types.h"
#include "kestrand/web/page_head.h"

namespace matches {
namespace {

namespace mustache = kainjow::mustache;

constexpr std::string_view kUnknownDuration = "?";
constexpr std::string_view kMatchListTitle = "Matches";
constexpr std::string_view kNotReadyError = "the match list is not ready yet: the field log is "
                                            "still being read";
constexpr std::string_view kTemplateError = "template error";

mustache::data EntryData(const MatchListEntry& entry) {
  mustache::data d;
  const std::pair<const char*, const std::string*> members[] = {
      {"Round", &entry.round},       {"Instance", &entry.instance},
      {"Num", &entry.num},           {"Fields", &entry.fields},
      {"Start", &entry.start},       {"Duration", &entry.duration},
      {"Reports", &entry.reports},   {"TimelineHref", &entry.timeline_href},
      {"CsvHref", &entry.csv_href},
  };
  for (const auto& [name, value] : members) d.set(name, *value);
  return d;
}

}  // namespace

std::string FieldsText(const MatchSummary& match) {
  std::string text;
  for (uint16_t field : match.fields) {
    if (!text.empty()) text += ", ";
    text += FieldName(field);
  }
  return text;
}

MatchListEntry MakeListEntry(const MatchSummary& match) {
  MatchListEntry entry;
  entry.round = RoundName(match.key.round);
  entry.instance = std::to_string(match.key.instance);
  entry.num = std::to_string(match.key.num);
  entry.fields = FieldsText(match);
  entry.start = k4fieldlog::StoredTimeText(match.first);
  const std::optional<int64_t> length = StoredMillisBetween(match.first, match.last);
  entry.duration = length ? MatchClockText(*length) : std::string(kUnknownDuration);
  entry.reports = std::to_string(match.reports);
  entry.timeline_href = std::string(kMatchesPath) + MatchName(match.key);
  entry.csv_href = entry.timeline_href + ".csv";
  return entry;
}

kestrand::Result<std::string> RenderMatchList(
    const web::TemplateSet& templates, const std::optional<std::vector<MatchSummary>>& matches) {
  mustache::data values;
  web::SetPageHead(values, kMatchListTitle);
  values.set("Ready", matches.has_value());
  mustache::data list(mustache::data::type::list);
  if (matches) {
    for (const MatchSummary& match : *matches) list.push_back(EntryData(MakeListEntry(match)));
  }
  values.set("HasMatches", matches && !matches->empty());
  values.set("Matches", list);
  return templates.Render(kMatchListTemplate, values);
}

void ServeMatchList(http::ResponseWriter& response, const web::TemplateSet& templates,
                    const MatchCatalog& catalog) {
  const kestrand::Result<std::string> page = RenderMatchList(templates, catalog.List());
  if (!page.ok()) {
    diag::Logf("template error: %s", page.error().c_str());
    http::WriteError(response, http::kStatusInternalServerError, kTemplateError);
    return;
  }
  response.SetHeader("Content-Type", web::kHTMLContentType);
  response.Write(page.value());
}

void ServeMatchListJson(http::ResponseWriter& response, const MatchCatalog& catalog) {
  const std::optional<std::vector<MatchSummary>> matches = catalog.List();
  if (!matches) {
    http::WriteJsonError(response, http::kStatusServiceUnavailable, kNotReadyError);
    return;
  }
  http::WriteJson(response, http::kStatusOK, MatchListJson(*matches));
}

}  // namespace matches
