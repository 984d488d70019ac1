// The live field wall at "/live/": a tile per field with its match, timer
// and four teams, problems marked so they read from across the room. The
// page itself holds no field data: static/live.js fills and updates it from
// the live event stream ("/api/events"). What the page takes from the
// server's own tables (round names, team colours and stations, the paths)
// is rendered into it once, so the script never repeats them.
//
// Threads: made by the start-up thread; then served from memory
// on the I/O threads, several at once.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/http/handler.h"
#include "kestrand/web/site_nav.h"

namespace live_wall {

inline constexpr std::string_view kLivePath = "/live/";

class LiveWallPage {
 public:
  // Renders the page, whose tiles link to each field's page below
  // `fields_path` ("/fields/"), under the bar of `nav`; the template's
  // error otherwise.
  static kestrand::Result<std::unique_ptr<LiveWallPage>> New(std::string_view fields_path,
                                                             std::span<const web::NavLink> nav);

  // Serves "/live/" (the router redirects "/live" there); any other path
  // below it is not found.
  void Serve(http::ResponseWriter& response, const http::Request& request) const;

 private:
  explicit LiveWallPage(std::string page) : page_(std::move(page)) {}
  const std::string page_;
};

}  // namespace live_wall
