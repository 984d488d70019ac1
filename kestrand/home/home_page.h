// The page at "/": the site summary (site_summary.h), then one link per page
// of the web interface that this process serves (the route table's linked
// rows); and the same summary as JSON at "/api/summary". The router's "/"
// pattern matches every path, so the page answers only "/" itself; every
// other path keeps the router's "404 page not found".
//
// Threads: made by the start-up thread; then served on the I/O threads,
// several at once: each request takes the summary from memory and renders
// the page's template (parsed once, in New) with it.
#pragma once

#include <kainjow/mustache.hpp>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/home/site_summary.h"
#include "kestrand/http/handler.h"
#include "kestrand/web/site_nav.h"
#include "kestrand/web/template_set.h"

namespace home {

inline constexpr std::string_view kHomePath = "/";
inline constexpr std::string_view kSummaryApiPath = "/api/summary";

// One link, in the order the page shows them.
struct HomeLink {
  std::string_view path;   // "/matches/"
  std::string_view title;  // "Matches"
  std::string_view about;  // one line on what the page shows
  bool operator==(const HomeLink&) const = default;
};

class HomePage {
 public:
  // The page of `links`, under the bar of `nav`, summing up `sources`;
  // the template's error otherwise.
  static kestrand::Result<std::unique_ptr<HomePage>> New(std::span<const HomeLink> links,
                                                         std::span<const web::NavLink> nav,
                                                         SummarySources sources);

  // "/".
  void Serve(http::ResponseWriter& response, const http::Request& request) const;
  // "/api/summary".
  void ServeSummary(http::ResponseWriter& response, const http::Request& request) const;

 private:
  HomePage(web::TemplateSet templates, kainjow::mustache::data links, SummarySources sources)
      : templates_(std::move(templates)), links_(std::move(links)), sources_(std::move(sources)) {}

  const web::TemplateSet templates_;
  const kainjow::mustache::data links_;  // the page's list of links
  const SummarySources sources_;
};

}  // namespace home
