// The request router: patterns ending in "/" match their whole subtree,
// others match one path exactly; the longest matching pattern wins.
// Before routing, a path with "//", "." or ".." segments is redirected
// (301) to its cleaned form, and a subtree name without its slash ("/a")
// to the name with it. Anything unmatched gets "404 page not found".
//
// Each route says where each of its requests runs (route.h); redirects and
// the 404 reply run on the I/O thread. Requests are counted by the route
// group of the route that answered (request_counts.h); "/" catches every
// path no other route takes, and counts only "/" itself in its group.
//
// Threads: Handle may be called while requests are served; `mutex_` guards
// `routes_` (a snapshot is taken per request, handlers run unlocked).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrand/base/mutex.h"
#include "kestrand/base/status.h"
#include "kestrand/http/handler.h"
#include "kestrand/http/request_counts.h"
#include "kestrand/http/route.h"

namespace http {

class Router {
 public:
  // A router that counts requests by `groups` (and kOtherGroup).
  explicit Router(std::vector<std::string> groups = {}) : counts_(std::move(groups)) {}

  // Registers (or replaces) the route of `route.pattern`; an error naming
  // the route when its group is none of the router's.
  kestrand::Status Handle(Route route);
  // Registers (or replaces) a route whose requests all run in one place,
  // counted in kOtherGroup.
  void Handle(const std::string& pattern, Handler handler, Runs runs = Runs::kOnHandlerThread);
  // The router as a handler.
  void Serve(ResponseWriter& response, const Request& request) const;
  // Serves `request` like Serve when its reply runs on the I/O thread and
  // returns true; otherwise writes nothing and returns false.
  bool ServeOnIoThread(ResponseWriter& response, const Request& request) const;

  // Requests answered so far, by route group and status class.
  const RequestCounts& request_counts() const { return counts_; }

 private:
  struct Mounted {
    Handler handler;
    RunsRule runs;
    size_t group;  // an index into counts_.groups()
  };
  using Routes = std::map<std::string, std::shared_ptr<const Mounted>, std::less<>>;
  std::shared_ptr<const Routes> Snapshot() const;
  // The cleaned path to redirect `request` to, or nothing.
  static std::optional<std::string> Redirect(const Routes& routes, const Request& request);
  // The route of the longest pattern matching `path`, or null.
  static const Routes::value_type* Match(const Routes& routes, std::string_view path);
  // Serve, or only replies that run on the I/O thread (then true when served).
  bool Serve(ResponseWriter& response, const Request& request, bool io_thread_only) const;
  void Insert(std::string pattern, Mounted mounted);

  mutable RequestCounts counts_;
  mutable kestrand::Mutex mutex_;
  std::shared_ptr<const Routes> routes_ GUARDED_BY(mutex_) = std::make_shared<Routes>();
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
