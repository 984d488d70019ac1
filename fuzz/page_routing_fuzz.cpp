// Routing of a path below "/fields/" and the reading of its segments as
// field numbers, then the request through the field log's HTTP entry with a
// few fields in the status table.
//
// Input: the path (already percent-decoded, prefix removed).
//
// Properties: nothing crashes; a path without "/" routes by its whole text,
// a path with one is a field page for its first two segments; a segment reads
// as its number exactly when it is an optional sign and digits naming 0 to
// 255 (-0 included), else 0; every answer is a page (200) or "Not found"
// (404), never a failure to render.
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/in_memory_rows.h"
#include "kestrand/k4fieldlog/k4fieldlog.h"
#include "kestrand/k4fieldlog/routing.h"
#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/k4fieldlog/testing/recording_response.h"

namespace {

constexpr int64_t kMaxFieldNumber = 255;
// The fields the status table holds, as (FieldSetID, FieldID).
constexpr std::pair<uint8_t, uint8_t> kFields[] = {{0, 0}, {1, 2}, {255, 255}};

// The reading rule, written apart from the code under test: strip one sign,
// require digits, drop leading zeros, and compare what is left by length.
int64_t ExpectedNumber(std::string_view segment) {
  bool negative = false;
  if (!segment.empty() && (segment[0] == '+' || segment[0] == '-')) {
    negative = segment[0] == '-';
    segment.remove_prefix(1);
  }
  if (segment.empty() || segment.find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  const size_t first = segment.find_first_not_of('0');
  if (first == std::string_view::npos) return 0;  // zeros, signed or not
  segment.remove_prefix(first);
  if (negative || segment.size() > 3) return 0;
  const int64_t value = std::stoll(std::string(segment));
  return value <= kMaxFieldNumber ? value : 0;
}

// A field log whose table holds fields (0,0), (1,2) and (255,255), each with
// a full report whose team names hold markup.
k4fieldlog::fieldLog& FieldLogWithFields() {
  static fuzzing::InMemoryRows rows = [] {
    fuzzing::ExportRows export_rows;
    export_rows.rows.push_back({"2024-05-06 07:08:09.123", std::vector<uint8_t>(122, '<')});
    fuzzing::DumpRows dump_rows;
    dump_rows.rows.push_back({"2024-05-06 07:08:09.123", "R", std::vector<uint8_t>(122, '&')});
    return fuzzing::InMemoryRows(export_rows, dump_rows);
  }();
  static k4fieldlog::fieldLog* log = [] {
    auto created = k4fieldlog::fieldLog::New(rows);
    FUZZ_CHECK(created.ok(), "templates: %s", created.error().c_str());
    k4fieldlog::fieldLog* made = created.value().release();
    for (const auto& [set, id] : kFields) {
      k4fieldlog::testkit::DatagramParts parts;
      parts.field_set_id = set;
      parts.field_id = id;
      made->intake().Take(k4fieldlog::testkit::MakeDatagram(
          parts, std::vector<uint8_t>(k4field::kSystemStatusSize, '<')));
    }
    return made;
  }();
  return *log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view path = fuzzing::AsText(data, size);
  const k4fieldlog::Route route = k4fieldlog::RoutePath(path);

  const size_t slash = path.find('/');
  if (slash == std::string_view::npos) {
    const k4fieldlog::RouteKind expected = path.empty() ? k4fieldlog::RouteKind::kIndex
                                           : path == "matchquery"
                                               ? k4fieldlog::RouteKind::kMatchQuery
                                           : path == "query" ? k4fieldlog::RouteKind::kQuery
                                                             : k4fieldlog::RouteKind::kNotFound;
    FUZZ_CHECK(route.kind == expected, "one segment routed to %d", static_cast<int>(route.kind));
  } else {
    const std::string_view rest = path.substr(slash + 1);
    const int64_t set = ExpectedNumber(path.substr(0, slash));
    const int64_t id = ExpectedNumber(rest.substr(0, rest.find('/')));
    FUZZ_CHECK(route.kind == k4fieldlog::RouteKind::kFieldPage && route.field_set_id == set &&
                   route.field_id == id,
               "routed to %d (%lld, %lld), expected a field page (%lld, %lld)",
               static_cast<int>(route.kind), static_cast<long long>(route.field_set_id),
               static_cast<long long>(route.field_id), static_cast<long long>(set),
               static_cast<long long>(id));
  }

  k4fieldlog::testkit::RecordingResponse response;
  FieldLogWithFields().ServeHTTP(response, fuzzing::GetRequest(std::string(path)));
  FUZZ_CHECK(response.status == 200 || response.status == 404, "answered %d", response.status);
  if (route.kind == k4fieldlog::RouteKind::kFieldPage) {
    bool held = false;
    for (const auto& [set, id] : kFields) {
      held = held || (route.field_set_id == set && route.field_id == id);
    }
    FUZZ_CHECK(response.status == (held ? 200 : 404), "field page answered %d", response.status);
  }
  if (response.status == 404) {
    FUZZ_CHECK(response.body == "Not found\n", "404 body %s", response.body.c_str());
  }
  return 0;
}
