// A MatchRowSource over rows held in memory, for the targets that reach the
// field log's HTTP handlers without a database. One thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kestrand/k4fieldlog/matchquery.h"

namespace fuzzing {

// A GET request for `path` below "/fields/".
inline http::Request GetRequest(std::string path) {
  http::Request request;
  request.method = "GET";
  request.path = std::move(path);
  return request;
}

// The rows a target hands to the handlers, in the order a database would.
struct ExportRows {
  std::vector<k4fieldlog::ExportRow> rows;
};
struct DumpRows {
  std::vector<k4fieldlog::DumpRow> rows;
};

// Hands each list over as one chunk; reading never fails.
class InMemoryRows : public k4fieldlog::MatchRowSource {
 public:
  InMemoryRows() = default;
  InMemoryRows(ExportRows export_rows, DumpRows dump_rows)
      : export_rows_(std::move(export_rows)), dump_rows_(std::move(dump_rows)) {}

  kestrand::Status ReadExportRows(const k4fieldlog::MatchKey&,
                                  const k4fieldlog::ExportChunk& chunk) override {
    if (!export_rows_.rows.empty()) chunk(export_rows_.rows);
    return {};
  }
  kestrand::Status ReadDumpRows(const k4fieldlog::DumpChunk& chunk) override {
    if (!dump_rows_.rows.empty()) chunk(dump_rows_.rows);
    return {};
  }

  void Set(ExportRows export_rows, DumpRows dump_rows) {
    export_rows_ = std::move(export_rows);
    dump_rows_ = std::move(dump_rows);
  }

 private:
  ExportRows export_rows_;
  DumpRows dump_rows_;
};

}  // namespace fuzzing
