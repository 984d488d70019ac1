// "/metrics": the registry's text for a Prometheus scrape.
#pragma once

#include "kestrand/http/handler.h"
#include "kestrand/metrics/registry.h"

namespace metrics {

// Renders `registry` (which must outlive the handler) on each request. Quick
// and from memory: it may run on the I/O thread.
http::Handler MetricsHandler(const Registry& registry);

}  // namespace metrics
