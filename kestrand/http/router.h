// The request router: patterns ending in "/" match their whole subtree,
// others match one path exactly; the longest matching pattern wins.
// Before routing, a path with "//", "." or ".." segments is redirected
// (301) to its cleaned form, and a subtree name without its slash ("/static")
// to the name with it. Anything unmatched gets "404 page not found".
//
// Threads: Handle may be called while requests are served; `mutex_` guards
// `routes_` (a snapshot is taken per request, handlers run unlocked).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "kestrand/http/handler.h"

namespace http {

class Router {
 public:
  // Registers (or replaces) the handler of `pattern`.
  void Handle(const std::string& pattern, Handler handler);
  // The router as a handler.
  void Serve(ResponseWriter& response, const Request& request) const;

 private:
  using Routes = std::map<std::string, std::shared_ptr<const Handler>, std::less<>>;
  std::shared_ptr<const Routes> Snapshot() const;

  mutable std::mutex mutex_;
  std::shared_ptr<const Routes> routes_ = std::make_shared<Routes>();  // guarded by mutex_
};

// Serves requests whose path starts with `prefix` through `inner`, with the
// prefix removed ("/fields/" arrives as ""); other paths get the 404 reply.
Handler StripPrefix(std::string prefix, Handler inner);

// The not-found reply: 404, "404 page not found".
void NotFound(ResponseWriter& response, const Request& request);

// A permanent redirect to `location` (a path, already clean), keeping the
// request's query.
void RedirectPermanent(ResponseWriter& response, const Request& request, std::string_view location);

}  // namespace http
