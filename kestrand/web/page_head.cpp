// The values of the shared page head.
#include "kestrand/web/page_head.h"

#include <string>

namespace web {

void SetPageHead(kainjow::mustache::data& values, std::string_view title,
                 std::initializer_list<std::string_view> stylesheets) {
  namespace mustache = kainjow::mustache;
  values.set("PageTitle", std::string(title));
  mustache::data sheets(mustache::data::type::list);
  for (std::string_view href : stylesheets) {
    mustache::data sheet;
    sheet.set("Href", std::string(href));
    sheets.push_back(sheet);
  }
  values.set("Stylesheets", sheets);
}

}  // namespace web
