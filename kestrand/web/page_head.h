// The head every page of ours shares (templates/page_head.tmpl.html): the
// document type, the character set, the viewport, the title and the
// stylesheets, the site's own first; then the body's start with the
// navigation bar (site_nav.h). A page template opens with
// "{{> page_head}}" and goes on with its body; what only its head needs
// goes in a stylesheet of its own. The field log's own pages (index, field
// status, query form) keep their text and do not use it. The stylesheet
// list opens and closes mid-line in the template: on lines of their own, the
// engine leaves a blank line where an empty list was.
#pragma once

#include <initializer_list>
#include <kainjow/mustache.hpp>
#include <span>
#include <string_view>

#include "kestrand/web/site_nav.h"

namespace web {

struct PageHead {
  std::string_view title;  // HTML-escaped like every value
  std::string_view path;   // the page's own path: marks its link in the bar
  std::span<const NavLink> nav = {};
  // After the site's stylesheets, in order ("/static/live.css").
  std::initializer_list<std::string_view> stylesheets = {};
};

// Sets the values the shared head and bar read.
void SetPageHead(kainjow::mustache::data& values, const PageHead& head);

}  // namespace web
