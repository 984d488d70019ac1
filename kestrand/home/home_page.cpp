#include "kestrand/home/home_page.h"

#include "kestrand/http/router.h"
#include "kestrand/web/content_types.h"
#include "kestrand/web/page_head.h"
#include "kestrand/web/template_set.h"

namespace home {

// The page's template, compiled in (kestran_embed_files in CMakeLists.txt).
std::span<const web::TemplateFile> HomeTemplates();

namespace {

namespace mustache = kainjow::mustache;

constexpr std::string_view kHomeTemplate = "home.tmpl.html";
constexpr std::string_view kHomeTitle = "kestrand";

}  // namespace

kestrand::Result<std::unique_ptr<HomePage>> HomePage::New(std::span<const HomeLink> links,
                                                       std::span<const web::NavLink> nav) {
  using Made = kestrand::Result<std::unique_ptr<HomePage>>;
  kestrand::Result<web::TemplateSet> templates = web::TemplateSet::Parse(HomeTemplates(), {nav.begin(), nav.end()});
  if (!templates.ok()) return Made::Error(templates.error());
  mustache::data list(mustache::data::type::list);
  for (const HomeLink& link : links) {
    mustache::data item;
    item.set("Path", std::string(link.path));
    item.set("Title", std::string(link.title));
    item.set("About", std::string(link.about));
    list.push_back(item);
  }
  mustache::data values;
  web::SetPageHead(values, {.title = kHomeTitle, .path = kHomePath, .nav = templates->nav()});
  values.set("Links", list);
  kestrand::Result<std::string> page = templates->Render(kHomeTemplate, values);
  if (!page.ok()) return Made::Error(page.error());
  return Made::Ok(std::unique_ptr<HomePage>(new HomePage(std::move(page).value())));
}

void HomePage::Serve(http::ResponseWriter& response, const http::Request& request) const {
  if (request.path != kHomePath) {
    http::NotFound(response, request);
    return;
  }
  response.SetHeader("Content-Type", web::kHTMLContentType);
  response.Write(page_);
}

}  // namespace home
