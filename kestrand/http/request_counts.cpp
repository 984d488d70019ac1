/*
 * Counts requests by group and status class, and notes a reply's status while passing calls on to
 * the inner writer. The first status written is the one kept; a body or stream begun without one
 * counts as 200.
 */
#include "kestrand/http/request_counts.h"

#include <algorithm>
#include <utility>

namespace http {

namespace {

std::vector<std::string> WithOther(std::vector<std::string> groups) {
  groups.emplace_back(kOtherGroup);
  return groups;
}

}  // namespace

RequestCounts::RequestCounts(std::vector<std::string> groups)
    : groups_(WithOther(std::move(groups))), counts_(groups_.size()) {}

std::optional<size_t> RequestCounts::Find(std::string_view name) const {
  const auto found = std::find(groups_.begin(), groups_.end(), name);
  if (found == groups_.end()) return std::nullopt;
  return static_cast<size_t>(found - groups_.begin());
}

void RequestCounts::Count(size_t group, int status) {
  // 404 gives 404 / 100 - 1 = 3. A status outside 100 to 599 is counted with the 5xx ones.
  const int status_class = status >= 100 && status <= 599 ? status / 100 - 1 : 4;
  // An index past the end lands in the last group, the catch-all.
  counts_[std::min(group, other_group())][static_cast<size_t>(status_class)].Add();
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
