// The navigation bar every page of ours opens with: one link per page the
// home page links, the page being shown marked. The links come from the
// route table (routes::NavLinks); the bar's markup is the shared page head's
// (templates/page_head.tmpl.html).
#pragma once

#include <kainjow/mustache.hpp>
#include <span>
#include <string_view>
#include <vector>

namespace web {

struct NavLink {
  std::string_view path;   // "/matches/"
  std::string_view title;  // "Matches"
  bool operator==(const NavLink&) const = default;
};
using NavLinks = std::vector<NavLink>;

// The link of the page at `page_path`: the same path, or the longest link
// path ending in "/" that holds it ("/matches/" for a match's timeline).
// "/" marks only itself. Null when no link is the page's.
const NavLink* CurrentLink(std::span<const NavLink> links, std::string_view page_path);

// The bar's values for the page at `page_path`: a list of Path, Title and
// Current.
kainjow::mustache::data NavValues(std::span<const NavLink> links, std::string_view page_path);

}  // namespace web
