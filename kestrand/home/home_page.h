// The page at "/": one link per page of the web interface that this process
// serves (the route table's linked rows). The router's "/" pattern matches
// every path, so the page answers only "/" itself; every other path keeps
// the router's "404 page not found".
//
// Threads: made by the start-up thread; then served from memory
// on the I/O threads, several at once (the page is rendered once, in New).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/http/handler.h"
#include "kestrand/web/site_nav.h"

namespace home {

inline constexpr std::string_view kHomePath = "/";

// One link, in the order the page shows them.
struct HomeLink {
  std::string_view path;   // "/matches/"
  std::string_view title;  // "Matches"
  std::string_view about;  // one line on what the page shows
  bool operator==(const HomeLink&) const = default;
};

class HomePage {
 public:
  // Renders the page of `links`, under the bar of `nav`; the template's
  // error otherwise.
  static kestrand::Result<std::unique_ptr<HomePage>> New(std::span<const HomeLink> links,
                                                         std::span<const web::NavLink> nav);

  void Serve(http::ResponseWriter& response, const http::Request& request) const;

 private:
  explicit HomePage(std::string page) : page_(std::move(page)) {}
  const std::string page_;
};

}  // namespace home
