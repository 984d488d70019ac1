// The values of the shared page head.
#include "kestrand/web/page_head.h"

#include <string>

namespace web {

void SetPageHead(kainjow::mustache::data& values, const PageHead& head) {
  namespace mustache = kainjow::mustache;
  values.set("PageTitle", std::string(head.title));
  // Set even when it stays empty, so the template has a list to go through. The sheets keep the
  // order given, which decides between equal CSS rules.
  mustache::data sheets(mustache::data::type::list);
  for (std::string_view href : head.stylesheets) {
    mustache::data sheet;
    sheet.set("Href", std::string(href));
    sheets.push_back(sheet);
  }
  values.set("Stylesheets", sheets);
  values.set("NavLinks", NavValues(head.nav, head.path));
}

}  // namespace web
