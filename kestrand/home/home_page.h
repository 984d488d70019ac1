// The page at "/": one link per page of the web interface (home_links.h)
// that this process serves. The router's "/" pattern matches every path, so
// the page answers only "/" itself; every other path keeps the router's
// "404 page not found".
//
// Threads: made and mounted by the start-up thread; then served from memory
// on the I/O threads, several at once (the page is rendered once, in New).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kestrand/base/status.h"
#include "kestrand/http/router.h"
#include "kestrand/home/home_links.h"

namespace home {

inline constexpr std::string_view kHomePath = "/";

// The links of kHomeLinks whose pages are served: all of them with field
// logging on, else those that do not need it.
std::vector<HomeLink> ServedLinks(bool field_log);

class HomePage {
 public:
  // Renders the page of `links`; the template's error otherwise.
  static kestrand::Result<std::unique_ptr<HomePage>> New(std::span<const HomeLink> links);

  void Mount(http::Router& router);
  void Serve(http::ResponseWriter& response, const http::Request& request) const;

 private:
  explicit HomePage(std::string page) : page_(std::move(page)) {}
  const std::string page_;
};

}  // namespace home
