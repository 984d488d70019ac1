/*
 * Answers each request from one immutable snapshot of the pattern map. Registration copies the map
 * and swaps the pointer under the mutex, so serving holds the lock only to copy that pointer.
 * Serving tries a redirect first, then the longest matching pattern, then the not-found reply, and
 * adds the status that went out to one group's counters. The public ways to serve share one
 * private method and differ in whether it may decline a request.
 */
#include "kestrand/http/router.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/pchars.hpp>

#include "kestrand/http/path_clean.h"
#include "kestrand/http/status_codes.h"

namespace http {
namespace {

constexpr std::string_view kRootPath = "/";

}  // namespace

void NotFound(ResponseWriter& response, const Request&) {
  WriteError(response, kStatusNotFound, "404 page not found");
}

void RedirectPermanent(ResponseWriter& response, const Request& request,
                       std::string_view location) {
  // The server hands over the path decoded, so a "?" in it must go out as %3F or it would start a
  // query. The query is still encoded and is appended as it came.
  std::string text = boost::urls::encode(location, boost::urls::pchars + '/');
  if (!request.raw_query.empty()) text += "?" + request.raw_query;
  response.SetHeader("Location", text);
  if (request.method == "GET" || request.method == "HEAD") {
    response.SetHeader("Content-Type", "text/html; charset=utf-8");
    response.WriteHeader(kStatusMovedPermanently);
    response.Write("<a href=\"" + EscapeHTML(text) + "\">Moved Permanently</a>.\n\n");
    return;
  }
  response.WriteHeader(kStatusMovedPermanently);
}

kestrand::Status Router::Handle(Route route) {
  const std::optional<size_t> group = counts_.Find(route.group);
  if (!group.has_value()) {
    return kestrand::Status::Error("route " + route.pattern + ": unknown route group \"" +
                                   route.group + "\"");
  }
  Insert(std::move(route.pattern), Mounted{std::move(route.handler), route.runs, *group});
  return kestrand::Status();
}

void Router::Handle(const std::string& pattern, Handler handler, Runs runs) {
  Insert(pattern,
         Mounted{std::move(handler), runs == Runs::kOnIoThread ? OnIoThread : OnHandlerThread,
                 counts_.other_group()});
}

void Router::Insert(std::string pattern, Mounted mounted) {
  kestrand::MutexLock lock(mutex_);
  // The lock is held from copy to swap, or two registrations at once could start from the same map
  // and one would be lost. The copy shares the mounted routes with the old map.
  auto routes = std::make_shared<Routes>(*routes_);
  (*routes)[std::move(pattern)] = std::make_shared<const Mounted>(std::move(mounted));
  routes_ = std::move(routes);
}

std::shared_ptr<const Router::Routes> Router::Snapshot() const {
  kestrand::MutexLock lock(mutex_);
  return routes_;
}

std::optional<std::string> Router::Redirect(const Routes& routes, const Request& request) {
  if (request.method == "CONNECT") return std::nullopt;
  const std::string clean = CleanPath(request.path);
  // "/a" names the subtree "/a/" when only that is registered.
  if (clean.back() != '/' && routes.count(clean) == 0 && routes.count(clean + "/") != 0) {
    // A path that also needed cleaning gets both changes in one redirect: "//a" goes straight to
    // "/a/".
    return clean + "/";
  }
  if (clean != request.path) return clean;
  return std::nullopt;
}

const Router::Routes::value_type* Router::Match(const Routes& routes, std::string_view path) {
  const Routes::value_type* best = nullptr;
  size_t best_length = 0;
  for (const Routes::value_type& entry : routes) {
    const std::string& pattern = entry.first;
    const bool matches = pattern.back() == '/' ? path.starts_with(pattern) : path == pattern;
    // For "/a/x" both "/" (length 1) and "/a/" (length 3) match, and "/a/" wins in whatever order
    // the map yields them.
    if (matches && pattern.size() >= best_length) {
      best = &entry;
      best_length = pattern.size();
    }
  }
  return best;
}

bool Router::Serve(ResponseWriter& response, const Request& request, bool io_thread_only) const {
  // Held until the handler returns: `match` points into this map, which a concurrent Handle may
  // replace meanwhile.
  const std::shared_ptr<const Routes> routes = Snapshot();
  StatusRecorder recorder(response);
  size_t group = counts_.other_group();
  if (std::optional<std::string> location = Redirect(*routes, request)) {
    RedirectPermanent(recorder, request, *location);
  } else if (const Routes::value_type* match = Match(*routes, request.path); match == nullptr) {
    NotFound(recorder, request);
  } else if (const Mounted& route = *match->second;
             io_thread_only && route.runs(request.path) != Runs::kOnIoThread) {
    // Declined before any reply or count, so a later full Serve on a handler thread counts the
    // request once.
    return false;
  } else {
    // "/" holds every path no other route takes: only "/" itself is its own.
    const bool caught_by_root = match->first == kRootPath && request.path != kRootPath;
    group = caught_by_root ? counts_.other_group() : route.group;
    route.handler(recorder, request);
  }
  counts_.Count(group, recorder.status());
  return true;
}

void Router::Serve(ResponseWriter& response, const Request& request) const {
  Serve(response, request, false);
}

bool Router::ServeOnIoThread(ResponseWriter& response, const Request& request) const {
  return Serve(response, request, true);
}

Handler StripPrefix(std::string prefix, Handler inner) {
  return [prefix = std::move(prefix), inner = std::move(inner)](ResponseWriter& response,
                                                                const Request& request) {
    if (!request.path.starts_with(prefix)) {
      NotFound(response, request);
      return;
    }
    // The request is const, so the prefix comes off a copy; the query and body stay as they were.
    Request stripped = request;
    stripped.path.erase(0, prefix.size());
    inner(response, stripped);
  };
}

}  // namespace http
