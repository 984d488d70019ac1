#include "kestrand/http/router.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/pchars.hpp>

#include "kestrand/http/path_clean.h"
#include "kestrand/http/status_codes.h"

namespace http {

void NotFound(ResponseWriter& response, const Request&) {
  WriteError(response, kStatusNotFound, "404 page not found");
}

void RedirectPermanent(ResponseWriter& response, const Request& request,
                       std::string_view location) {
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

void Router::Handle(const std::string& pattern, Handler handler, Runs runs) {
  kestrand::MutexLock lock(mutex_);
  auto routes = std::make_shared<Routes>(*routes_);
  (*routes)[pattern] =
      std::make_shared<const Route>(Route{std::move(handler), runs, RequestCounts::GroupOf(pattern)});
  routes_ = std::move(routes);
}

std::shared_ptr<const Router::Routes> Router::Snapshot() const {
  kestrand::MutexLock lock(mutex_);
  return routes_;
}

std::optional<std::string> Router::Redirect(const Routes& routes, const Request& request) {
  if (request.method == "CONNECT") return std::nullopt;
  const std::string clean = CleanPath(request.path);
  // "/static" names the subtree "/static/" when only that is registered.
  if (clean.back() != '/' && routes.count(clean) == 0 && routes.count(clean + "/") != 0) {
    return clean + "/";
  }
  if (clean != request.path) return clean;
  return std::nullopt;
}

const Router::Route* Router::Match(const Routes& routes, std::string_view path) {
  const Route* best = nullptr;
  size_t best_length = 0;
  for (const auto& [pattern, route] : routes) {
    const bool matches = pattern.back() == '/' ? path.starts_with(pattern) : path == pattern;
    if (matches && pattern.size() >= best_length) {
      best = route.get();
      best_length = pattern.size();
    }
  }
  return best;
}

bool Router::Serve(ResponseWriter& response, const Request& request, bool io_thread_only) const {
  const std::shared_ptr<const Routes> routes = Snapshot();
  StatusRecorder recorder(response);
  size_t group = RequestCounts::OtherGroup();
  if (std::optional<std::string> location = Redirect(*routes, request)) {
    RedirectPermanent(recorder, request, *location);
  } else if (const Route* route = Match(*routes, request.path); route == nullptr) {
    NotFound(recorder, request);
  } else if (io_thread_only && route->runs != Runs::kOnIoThread) {
    return false;
  } else {
    // "/" holds every path no other route takes: only the page itself is "home".
    group = route->group == RequestCounts::HomeGroup() && request.path != "/"
                ? RequestCounts::OtherGroup()
                : route->group;
    route->handler(recorder, request);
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
    Request stripped = request;
    stripped.path.erase(0, prefix.size());
    inner(response, stripped);
  };
}

}  // namespace http
