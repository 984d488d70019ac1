// Which link of the bar is the page's own, and the bar's values.
#include "kestrand/web/site_nav.h"

#include <string>

namespace web {

// Returns a pointer into `links`, or null when none fits. The longest fitting path wins, and the
// earlier link on a tie.
const NavLink* CurrentLink(std::span<const NavLink> links, std::string_view page_path) {
  const NavLink* current = nullptr;
  for (const NavLink& link : links) {
    // A path ending in "/" also holds the pages below it: "/teams/" fits "/teams/11A". The size
    // test keeps "/" from fitting every page.
    const bool holds_page = link.path == page_path ||
                            (link.path.size() > 1 && link.path.ends_with('/') &&
                             page_path.starts_with(link.path));
    if (holds_page && (current == nullptr || link.path.size() > current->path.size())) {
      current = &link;
    }
  }
  return current;
}

kainjow::mustache::data NavValues(std::span<const NavLink> links, std::string_view page_path) {
  namespace mustache = kainjow::mustache;
  const NavLink* current = CurrentLink(links, page_path);
  mustache::data list(mustache::data::type::list);
  for (const NavLink& link : links) {
    mustache::data item;
    item.set("Path", std::string(link.path));
    item.set("Title", std::string(link.title));
    // Compares addresses, so at most one link is marked even if two share a path; the loop must
    // therefore use references, not copies.
    item.set("Current", &link == current);
    list.push_back(item);
  }
  return list;
}

}  // namespace web
