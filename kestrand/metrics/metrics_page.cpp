/*
 * Serves the registry's metrics text over HTTP, rendered afresh for each request and sent whole
 * with its type and caching headers.
 */
#include "kestrand/metrics/metrics_page.h"

#include <string>

namespace metrics {

http::Handler MetricsHandler(const Registry& registry) {
  return [&registry](http::ResponseWriter& response, const http::Request&) {
    const std::string text = registry.Render();
    response.SetHeader("Content-Type", kTextContentType);
    response.SetHeader("Cache-Control", "no-store");
    response.Write(text);
  };
}

}  // namespace metrics
