/*
 * Decides from the slashes in a path which page answers it. With a slash present it is a field
 * page, and ReadSegmentNumber supplies both numbers; that reader gives 0 for whatever it rejects,
 * so a malformed field path still gets a route.
 */
#include "kestrand/k4fieldlog/routing.h"

namespace k4fieldlog {

int64_t ReadSegmentNumber(std::string_view segment) {
  constexpr int64_t kMaxFieldNumber = 255;
  bool negative = false;
  if (!segment.empty() && (segment.front() == '+' || segment.front() == '-')) {
    negative = segment.front() == '-';
    segment.remove_prefix(1);
  }
  if (segment.empty()) return 0;
  int64_t value = 0;
  for (char c : segment) {
    if (c < '0' || c > '9') return 0;
    // Cannot overflow: value is at most 255 here, so the result is at most 2559.
    value = value * 10 + (c - '0');
    // Stop early: leading zeros may be many, but a number past 255 is out.
    if (value > kMaxFieldNumber) return 0;
  }
  // -0 names 0; any other negative number is outside 0..255.
  return negative && value != 0 ? 0 : value;
}

Route RoutePath(std::string_view path) {
  const size_t first_slash = path.find('/');
  if (first_slash == std::string_view::npos) {
    if (path.empty()) return Route{RouteKind::kIndex};
    if (path == kMatchQueryPath) return Route{RouteKind::kMatchQuery};
    if (path == kQueryPath) return Route{RouteKind::kQuery};
    return Route{RouteKind::kNotFound};
  }
  const std::string_view first = path.substr(0, first_slash);
  std::string_view rest = path.substr(first_slash + 1);
  // Without a second slash, find gives npos and substr takes all of rest.
  const std::string_view second = rest.substr(0, rest.find('/'));
  return Route{RouteKind::kFieldPage, ReadSegmentNumber(first), ReadSegmentNumber(second)};
}

}  // namespace k4fieldlog
