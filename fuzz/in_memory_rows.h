// A MatchRowSource over rows held in memory, for the targets that reach the
// field log's HTTP handlers without a database. One thread.
#pragma once

#include <string>
#include <utility>

#include "kestrand/k4fieldlog/matchquery.h"

namespace fuzzing {

// A GET request for `path` below "/fields/".
inline http::Request GetRequest(std::string path) {
  http::Request request;
  request.method = "GET";
  request.path = std::move(path);
  return request;
}

class InMemoryRows : public k4fieldlog::MatchRowSource {
 public:
  InMemoryRows() = default;
  InMemoryRows(k4fieldlog::ExportRows export_rows, k4fieldlog::DumpRows dump_rows)
      : export_rows_(std::move(export_rows)), dump_rows_(std::move(dump_rows)) {}

  k4fieldlog::ExportRows ReadExportRows(const k4fieldlog::MatchID&) override {
    return export_rows_;
  }
  k4fieldlog::DumpRows ReadDumpRows() override { return dump_rows_; }

  void Set(k4fieldlog::ExportRows export_rows, k4fieldlog::DumpRows dump_rows) {
    export_rows_ = std::move(export_rows);
    dump_rows_ = std::move(dump_rows);
  }

 private:
  k4fieldlog::ExportRows export_rows_;
  k4fieldlog::DumpRows dump_rows_;
};

}  // namespace fuzzing
