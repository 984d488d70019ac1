#include "kestrand/http/request_counts.h"

#include <algorithm>

namespace http {

size_t RequestCounts::GroupOf(std::string_view pattern) {
  if (pattern == "/") return HomeGroup();
  std::string_view segment = pattern.substr(pattern.starts_with('/') ? 1 : 0);
  segment = segment.substr(0, segment.find('/'));
  const auto* found = std::find(kRouteGroups.begin(), kRouteGroups.end(), segment);
  // "home" and "other" are no first segments.
  if (found == kRouteGroups.end() || segment == "home") return OtherGroup();
  return static_cast<size_t>(found - kRouteGroups.begin());
}

void RequestCounts::Count(size_t group, int status) {
  const int status_class = status >= 100 && status <= 599 ? status / 100 - 1 : 4;
  counts_[std::min(group, OtherGroup())][static_cast<size_t>(status_class)].Add();
}

void StatusRecorder::WriteHeader(int status) {
  if (status_ == 0) status_ = status;
  inner_.WriteHeader(status);
}

void StatusRecorder::Write(std::string_view bytes) {
  if (status_ == 0) status_ = 200;
  inner_.Write(bytes);
}

std::shared_ptr<ReplyStream> StatusRecorder::OpenStream() {
  std::shared_ptr<ReplyStream> stream = inner_.OpenStream();
  if (stream != nullptr && status_ == 0) status_ = 200;
  return stream;
}

}  // namespace http
