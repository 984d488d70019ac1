#include "kestrand/k4fieldlog/database_rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kestrand/k4fieldlog/k4comm.h"

namespace k4fieldlog {
namespace {

// The rowids stored when a read begins; NULL for an empty table.
constexpr std::string_view kRowidBoundsStatement = "SELECT min(rowid), max(rowid) FROM k4comm";
// Where the next stored row after a window lies, so gaps cost no windows.
constexpr std::string_view kNextRowidStatement = "SELECT min(rowid) FROM k4comm WHERE rowid > ?";
// Narrows the export or dump statement to one window.
constexpr std::string_view kWindowCondition = " AND rowid > :after_rowid AND rowid <= :last_rowid";

using BindMatch = std::function<kestrand::Status(db::Statement&)>;

std::vector<uint8_t> BlobColumn(const db::Statement& statement, int column) {
  const std::string_view bytes = statement.ColumnBlob(column);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

ReadResult Failed(ReadFailure failure, std::string error) {
  return ReadResult{failure, std::move(error)};
}

kestrand::Status BindWindow(db::Statement& statement, int64_t after_rowid, int64_t last_rowid) {
  const int after = statement.ParameterIndex(":after_rowid");
  const int last = statement.ParameterIndex(":last_rowid");
  kestrand::Status status = statement.BindInt64(after, after_rowid);
  if (status.ok()) status = statement.BindInt64(last, last_rowid);
  return status;
}

// Runs `select` (the export or dump statement, its own parameters bound by
// `bind_match`) window by window and hands each window's rows to `chunk`
// after the statement has been reset.
template <typename Row>
ReadResult ReadWindows(db::Database& database, int64_t window, std::string_view select,
                       const BindMatch& bind_match,
                       const std::function<Row(const db::Statement&)>& read_row,
                       const std::function<void(std::span<const Row>)>& chunk) {
  kestrand::Result<db::Connection> connection = database.Acquire();
  if (!connection.ok()) return Failed(ReadFailure::kQuery, connection.error());
  kestrand::Result<db::Statement> rows =
      connection->Prepare(std::string(select) + std::string(kWindowCondition));
  if (!rows.ok()) return Failed(ReadFailure::kQuery, rows.error());
  kestrand::Result<db::Statement> bounds = connection->Prepare(kRowidBoundsStatement);
  if (!bounds.ok()) return Failed(ReadFailure::kQuery, bounds.error());
  kestrand::Result<db::Statement> next = connection->Prepare(kNextRowidStatement);
  if (!next.ok()) return Failed(ReadFailure::kQuery, next.error());

  kestrand::Result<db::Step> step = bounds->Next();
  if (!step.ok()) return Failed(ReadFailure::kQuery, step.error());
  if (*step == db::Step::kDone || bounds->ColumnIsNull(0)) return ReadResult{};  // no rows at all
  int64_t after_rowid = bounds->ColumnInt64(0) - 1;
  const int64_t last_stored = bounds->ColumnInt64(1);
  bounds->Reset();

  // Until the first step of the statement has run, a failure is the
  // statement's; later ones belong to the iteration.
  ReadFailure failure_kind = ReadFailure::kQuery;
  std::vector<Row> read;
  while (after_rowid < last_stored) {
    const int64_t last_rowid = after_rowid + std::min(window, last_stored - after_rowid);
    kestrand::Status bound = bind_match(*rows);
    if (bound.ok()) bound = BindWindow(*rows, after_rowid, last_rowid);
    if (!bound.ok()) return Failed(failure_kind, bound.error());
    for (;;) {
      step = rows->Next();
      if (!step.ok()) {
        rows->Reset();
        return Failed(failure_kind, step.error());
      }
      failure_kind = ReadFailure::kRow;
      if (*step == db::Step::kDone) break;
      read.push_back(read_row(*rows));
    }
    rows->Reset();  // ends the read transaction before the rows go out
    if (!read.empty()) chunk(read);
    read.clear();

    kestrand::Status bound_next = next->BindInt64(1, last_rowid);
    if (!bound_next.ok()) return Failed(ReadFailure::kRow, bound_next.error());
    step = next->Next();
    if (!step.ok()) return Failed(ReadFailure::kRow, step.error());
    const bool more = *step == db::Step::kRow && !next->ColumnIsNull(0);
    if (more) after_rowid = next->ColumnInt64(0) - 1;
    next->Reset();
    if (!more) break;
  }
  return ReadResult{};
}

}  // namespace

ReadResult DatabaseRowSource::ReadExportRows(const MatchID& match, const ExportChunk& chunk) {
  const BindMatch bind_match = [&match](db::Statement& statement) {
    kestrand::Status status = statement.BindInt64(1, static_cast<int64_t>(match.round));
    if (status.ok()) status = statement.BindInt64(2, static_cast<int64_t>(match.instance));
    if (status.ok()) status = statement.BindInt64(3, static_cast<int64_t>(match.num));
    return status;
  };
  const std::function<ExportRow(const db::Statement&)> read_row = [](const db::Statement& s) {
    return ExportRow{std::string(s.ColumnText(0)), BlobColumn(s, 1)};
  };
  return ReadWindows<ExportRow>(database_, window_, kExportStatement, bind_match, read_row, chunk);
}

ReadResult DatabaseRowSource::ReadDumpRows(const DumpChunk& chunk) {
  const BindMatch no_parameters = [](db::Statement&) { return kestrand::Status(); };
  const std::function<DumpRow(const db::Statement&)> read_row = [](const db::Statement& s) {
    return DumpRow{std::string(s.ColumnText(0)), std::string(s.ColumnText(1)), BlobColumn(s, 2)};
  };
  ReadResult result =
      ReadWindows<DumpRow>(database_, window_, kDumpStatement, no_parameters, read_row, chunk);
  if (result.failure == ReadFailure::kQuery) result.error = "dump query: " + result.error;
  if (result.failure == ReadFailure::kRow) result.error = "dump rows: " + result.error;
  return result;
}

}  // namespace k4fieldlog
