// The request router: patterns ending in "/" match their whole subtree,
// others match one path exactly; the longest matching pattern wins.
// Before routing, a path with "//", "." or ".." segments is redirected
// (301) to its cleaned form, and a subtree name without its slash ("/static")
// to the name with it. Anything unmatched gets "404 page not found".
//
// Each route says where its handler runs (Runs); redirects and the 404
// reply run on the I/O thread.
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

#include "kestrand/base/mutex.h"
#include "kestrand/http/handler.h"
#include "kestrand/http/request_counts.h"

namespace http {

// Where a handler runs. One that only reads memory and writes a short reply
// may run on the I/O thread that read its request, which saves two thread
// hops per request; one that may wait (database reads, long replies to slow
// clients) runs on a handler thread.
enum class Runs { kOnHandlerThread, kOnIoThread };

class Router {
 public:
  // Registers (or replaces) the handler of `pattern`.
  void Handle(const std::string& pattern, Handler handler, Runs runs = Runs::kOnHandlerThread);
  // The router as a handler.
  void Serve(ResponseWriter& response, const Request& request) const;
  // Serves `request` like Serve when its reply runs on the I/O thread and
  // returns true; otherwise writes nothing and returns false.
  bool ServeOnIoThread(ResponseWriter& response, const Request& request) const;

  // Requests answered so far, by route group and status class.
  const RequestCounts& request_counts() const { return counts_; }

 private:
  struct Route {
    Handler handler;
    Runs runs;
    size_t group;  // RequestCounts::GroupOf its pattern
  };
  using Routes = std::map<std::string, std::shared_ptr<const Route>, std::less<>>;
  std::shared_ptr<const Routes> Snapshot() const;
  // The cleaned path to redirect `request` to, or nothing.
  static std::optional<std::string> Redirect(const Routes& routes, const Request& request);
  // The longest pattern matching `path`, or null.
  static const Route* Match(const Routes& routes, std::string_view path);
  // Serve, or only replies that run on the I/O thread (then true when served).
  bool Serve(ResponseWriter& response, const Request& request, bool io_thread_only) const;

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
