/*
 * Turns one site summary into two answers, an HTML page and a JSON object. New does the work that
 * can be done once: it parses the embedded templates, converts the links to template data and
 * renders the page as a trial. Each request then takes its own summary from the stored sources,
 * and SetSummary maps it to the names the template uses. The trial and the real page both go
 * through SetSummary, so a value added there reaches both. Requests only read the members New
 * filled in, so they share them without a lock.
 */
#include "kestrand/home/home_page.h"

#include "kestrand/home/summary_json.h"
#include "kestrand/http/json_reply.h"
#include "kestrand/http/router.h"
#include "kestrand/http/status_codes.h"
#include "kestrand/incidents/incidents_page.h"
#include "kestrand/logs/log_row.h"
#include "kestrand/web/page_head.h"
#include "kestrand/web/page_reply.h"

namespace home {

// The page's template, compiled in (kestran_embed_files in CMakeLists.txt).
std::span<const web::TemplateFile> HomeTemplates();

namespace {

namespace mustache = kainjow::mustache;

constexpr std::string_view kHomeTemplate = "home.tmpl.html";
constexpr std::string_view kHomeTitle = "kestrand";

// The summary's values for the page's template.
void SetSummary(mustache::data& values, const SiteSummary& summary) {
  // An absent part is set to false, which closes its Mustache section and opens the inverted one;
  // a present part becomes an object whose values are in scope inside the section.
  if (summary.fields) {
    mustache::data fields;
    // Template data has no number type, so every count goes in as text.
    fields.set("Known", std::to_string(summary.fields->known));
    fields.set("Reporting", std::to_string(summary.fields->reporting));
    values.set("Fields", fields);
  } else {
    values.set("Fields", false);
  }
  if (summary.matches) {
    mustache::data matches;
    matches.set("Total", std::to_string(summary.matches->total));
    matches.set("LastHour", std::to_string(summary.matches->last_hour));
    matches.set("Complete", summary.matches->complete);
    values.set("Matches", matches);
  } else {
    values.set("Matches", false);
  }
  if (summary.incidents) {
    mustache::data incidents;
    incidents.set("Today", std::to_string(summary.incidents->today));
    incidents.set("Ongoing", std::to_string(summary.incidents->ongoing));
    // Mustache cannot compare, and the text "0" does not count as false, so the test is made here:
    // 1 ongoing gives true, 0 gives false.
    incidents.set("AnyOngoing", summary.incidents->ongoing > 0);
    incidents.set("Complete", summary.incidents->complete);
    incidents.set("IncidentsHref", std::string(incidents::kIncidentsPath));
    values.set("Incidents", incidents);
  } else {
    values.set("Incidents", false);
  }
  values.set("Errors", summary.errors_last_hour > 0);
  values.set("ErrorCount", std::to_string(summary.errors_last_hour));
  if (summary.newest_error) {
    mustache::data newest;
    newest.set("Time", summary.newest_error->timestamp);
    newest.set("LevelName", logs::LevelName(summary.newest_error->level));
    // Logged text goes in raw and is escaped when the template renders it; escaping it here too
    // would show entities to the reader.
    newest.set("Message", summary.newest_error->message);
    values.set("NewestError", newest);
  } else {
    values.set("NewestError", false);
  }
  // Made from the same summary as the count, so the linked rows start at the minute the summary
  // carries, not at one worked out later.
  values.set("ErrorRowsLink", ErrorRowsLink(summary));
  values.set("GelfStored", std::to_string(summary.intake.gelf_stored));
  values.set("GelfDropped", std::to_string(summary.intake.gelf_dropped));
  values.set("FieldStored", std::to_string(summary.intake.field_stored));
  values.set("FieldDropped", std::to_string(summary.intake.field_dropped));
}

}  // namespace

kestrand::Result<std::unique_ptr<HomePage>> HomePage::New(std::span<const HomeLink> links,
                                                          std::span<const web::NavLink> nav,
                                                          SummarySources sources) {
  using Made = kestrand::Result<std::unique_ptr<HomePage>>;
  kestrand::Result<web::TemplateSet> templates =
      web::TemplateSet::Parse(HomeTemplates(), {nav.begin(), nav.end()});
  if (!templates.ok()) return Made::Error(templates.error());
  // The list type must be named: default data is an object, and push_back on that adds nothing.
  mustache::data list(mustache::data::type::list);
  for (const HomeLink& link : links) {
    mustache::data item;
    item.set("Path", std::string(link.path));
    item.set("Title", std::string(link.title));
    item.set("About", std::string(link.about));
    list.push_back(item);
  }
  // The constructor is private, so make_unique cannot reach it. The templates move in before the
  // trial, which therefore renders with the page's own copy.
  std::unique_ptr<HomePage> page(
      new HomePage(std::move(templates).value(), std::move(list), std::move(sources)));
  // A template that cannot render fails start-up, not a request.
  mustache::data values;
  web::SetPageHead(values, {.title = kHomeTitle, .path = kHomePath, .nav = page->templates_.nav()});
  values.set("Links", page->links_);
  // An empty summary takes the absent branches and reads no source, so the sources need not be
  // filled when the page is made.
  SetSummary(values, SiteSummary{});
  kestrand::Result<std::string> rendered = page->templates_.Render(kHomeTemplate, values);
  if (!rendered.ok()) return Made::Error(rendered.error());
  return Made::Ok(std::move(page));
}

void HomePage::Serve(http::ResponseWriter& response, const http::Request& request) const {
  if (request.path != kHomePath) {
    http::NotFound(response, request);
    return;
  }
  mustache::data values;
  web::SetPageHead(values, {.title = kHomeTitle, .path = kHomePath, .nav = templates_.nav()});
  values.set("Links", links_);
  // The time is read once and passed in, so all parts of a summary are measured against the same
  // moment.
  SetSummary(values, TakeSummary(sources_, SummaryTime::Now()));
  response.SetHeader("Cache-Control", "no-store");
  web::WritePageOr500(response, templates_.Render(kHomeTemplate, values));
}

void HomePage::ServeSummary(http::ResponseWriter& response, const http::Request&) const {
  response.SetHeader("Cache-Control", "no-store");
  http::WriteJson(response, http::kStatusOK,
                  SummaryJson(TakeSummary(sources_, SummaryTime::Now())));
}

}  // namespace home
