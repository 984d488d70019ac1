// The head every page of ours shares (templates/page_head.tmpl.html): the
// document type, the character set, the viewport, the title and the
// stylesheets, the site's own first. A page template opens with
// "{{> page_head}}", adds what only it needs, then closes the head. The
// field log's own pages (index, field status, query form) keep their text
// and do not use it. The stylesheet list opens and closes mid-line in the
// template: on lines of their own, the engine leaves a blank line where an
// empty list was.
#pragma once

#include <initializer_list>
#include <kainjow/mustache.hpp>
#include <string_view>

namespace web {

// Sets the values the shared head reads: the page's title (`title`,
// HTML-escaped like every value) and, after the site stylesheet, the
// stylesheets at `stylesheets` ("/static/live.css"), in order.
void SetPageHead(kainjow::mustache::data& values, std::string_view title,
                 std::initializer_list<std::string_view> stylesheets = {});

}  // namespace web
