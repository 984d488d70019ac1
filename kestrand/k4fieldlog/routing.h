// Routing of a path below "/fields/" (prefix already removed, percent-decoded)
// to the index, the two match data handlers, a field page or "Not found".
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace k4fieldlog {

// The single segments that name the two match data handlers.
inline constexpr std::string_view kMatchQueryPath = "matchquery";
inline constexpr std::string_view kQueryPath = "query";

enum class RouteKind { kIndex, kMatchQuery, kQuery, kNotFound, kFieldPage };

struct Route {
  RouteKind kind = RouteKind::kNotFound;
  int64_t field_set_id = 0;  // kFieldPage only
  int64_t field_id = 0;      // kFieldPage only
  bool operator==(const Route&) const = default;
};

// Splits `path` at every "/" (empty segments count): one empty segment is the
// index, one segment "matchquery" or "query" its handler, any other single
// segment not found; two or more a field page for the first two segments.
Route RoutePath(std::string_view path);

// A segment read as a field number: decimal digits with at most one leading
// sign naming 0 to 255 read as that number (7, 007, +7 give 7; -0 gives 0);
// anything else, the empty segment included, reads 0.
int64_t ReadSegmentNumber(std::string_view segment);

}  // namespace k4fieldlog
