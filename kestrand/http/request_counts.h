// HTTP requests answered, by route group and status class, for the metrics
// page. The groups are the router's, named by whoever builds it; a group
// "other" follows them for redirects, and for paths no route takes but a
// catch-all "/" (its 404 replies).
//
// Threads: made before serving; Count from the I/O and handler threads at
// once (one relaxed add, no lock); reads from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrand/http/handler.h"
#include "kestrand/metrics/counter.h"

namespace http {

inline constexpr std::string_view kOtherGroup = "other";
inline constexpr std::array<std::string_view, 5> kStatusClasses = {"1xx", "2xx", "3xx", "4xx",
                                                                   "5xx"};

class RequestCounts {
 public:
  // Counts for `groups`, in that order, and kOtherGroup after them.
  explicit RequestCounts(std::vector<std::string> groups);

  // Every group counted, kOtherGroup last.
  const std::vector<std::string>& groups() const { return groups_; }
  // The index of the group named `name`, or nothing.
  std::optional<size_t> Find(std::string_view name) const;
  size_t other_group() const { return groups_.size() - 1; }

  // One request of `group` answered with `status` (100-599; anything else
  // counts as 5xx: the server could not say what it sent).
  void Count(size_t group, int status);

  const metrics::Counter& counter(size_t group, size_t status_class) const {
    return counts_[group][status_class];
  }

 private:
  using ByStatusClass = std::array<metrics::Counter, kStatusClasses.size()>;
  const std::vector<std::string> groups_;
  // One per group, made once: counters never move.
  std::vector<ByStatusClass> counts_;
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
