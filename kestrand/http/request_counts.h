// HTTP requests answered, by route group and status class, for the metrics
// page. A route's group is the first segment of its pattern ("/api/matches/"
// is "api", "/" is "home"); redirects, and paths no route but the one of
// "/" takes (its 404 replies), are "other".
//
// Threads: Count from the I/O and handler threads at once (one relaxed add,
// no lock); reads from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "kestrand/http/handler.h"
#include "kestrand/metrics/counter.h"

namespace http {

inline constexpr std::array<std::string_view, 9> kRouteGroups = {
    "home", "static", "fields", "matches", "live", "logs", "api", "metrics", "other"};
inline constexpr std::array<std::string_view, 5> kStatusClasses = {"1xx", "2xx", "3xx", "4xx",
                                                                   "5xx"};

class RequestCounts {
 public:
  // The group of a route pattern (an index into kRouteGroups).
  static size_t GroupOf(std::string_view pattern);
  static size_t HomeGroup() { return 0; }
  static size_t OtherGroup() { return kRouteGroups.size() - 1; }

  // One request of `group` answered with `status` (100-599; anything else
  // counts as 5xx: the server could not say what it sent).
  void Count(size_t group, int status);

  const metrics::Counter& counter(size_t group, size_t status_class) const {
    return counts_[group][status_class];
  }

 private:
  std::array<std::array<metrics::Counter, kStatusClasses.size()>, kRouteGroups.size()> counts_;
};

// Passes everything through to the reply it wraps, noting the status that
// goes out: the first WriteHeader, or 200 with the first body byte or stream.
class StatusRecorder : public ResponseWriter {
 public:
  explicit StatusRecorder(ResponseWriter& inner) : inner_(inner) {}
  void SetHeader(std::string_view name, std::string_view value) override {
    inner_.SetHeader(name, value);
  }
  void WriteHeader(int status) override;
  void Write(std::string_view bytes) override;
  std::shared_ptr<ReplyStream> OpenStream() override;

  // The status sent, or 200 when the handler wrote nothing.
  int status() const { return status_ == 0 ? 200 : status_; }

 private:
  ResponseWriter& inner_;
  int status_ = 0;
};

}  // namespace http
