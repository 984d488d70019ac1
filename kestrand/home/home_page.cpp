#include "kestrand/home/home_page.h"

#include <array>

#include "kestrand/http/router.h"
#include "kestrand/k4fieldlog/pages.h"
#include "kestrand/k4fieldlog/template_set.h"

extern "C" const char kestran_home_tmpl_begin[];
extern "C" const char kestran_home_tmpl_end[];

namespace home {
namespace {

namespace mustache = kainjow::mustache;

constexpr std::string_view kHomeTemplate = "home.tmpl.html";

std::span<const k4fieldlog::TemplateFile> HomeTemplates() {
  static const std::array<k4fieldlog::TemplateFile, 1> kFiles = {{
      {kHomeTemplate,
       std::string_view(kestran_home_tmpl_begin,
                        static_cast<size_t>(kestran_home_tmpl_end - kestran_home_tmpl_begin))},
  }};
  return kFiles;
}

}  // namespace

kestrand::Result<std::unique_ptr<HomePage>> HomePage::New(std::span<const HomeLink> links) {
  using Made = kestrand::Result<std::unique_ptr<HomePage>>;
  kestrand::Result<k4fieldlog::TemplateSet> templates =
      k4fieldlog::TemplateSet::Parse(HomeTemplates());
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
  response.SetHeader("Content-Type", k4fieldlog::kHTMLContentType);
  response.Write(page_);
}

}  // namespace home
