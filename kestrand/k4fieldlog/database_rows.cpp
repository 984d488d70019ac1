#include "kestrand/k4fieldlog/database_rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kestrand/k4fieldlog/k4comm.h"

namespace k4fieldlog {
namespace {

// The rowids stored when a read begins; NULL for an empty table. Two
// subqueries: each alone is a seek to one end of the table, while min and
// max in one query read every row.
constexpr std::string_view kRowidBoundsStatement =
    "SELECT (SELECT min(rowid) FROM k4comm), (SELECT max(rowid) FROM k4comm)";
// Where the next stored row after a window lies, so gaps cost no windows.
constexpr std::string_view kNextRowidStatement = "SELECT min(rowid) FROM k4comm WHERE rowid > ?";
// Narrows the export or dump statement to one window.
constexpr std::string_view kWindowCondition = " AND rowid > :after_rowid AND rowid <= :last_rowid";

// The match the dump statement names.
constexpr MatchKey kDumpMatch{1, 1, 1};
// Stretches one read transaction reads at most, so a match whose rows are
// scattered holds the database for a couple of milliseconds at a time.
constexpr size_t kStretchesPerRead = 1024;

using BindMatch = std::function<kestrand::Status(db::Statement&)>;

std::vector<uint8_t> BlobColumn(const db::Statement& statement, int column) {
  const std::string_view bytes = statement.ColumnBlob(column);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

kestrand::Status Failed(kestrand::ErrorKind stage, std::string error) {
  return kestrand::Status::Error(std::move(error), stage);
}

kestrand::Status BindWindow(db::Statement& statement, int64_t after_rowid, int64_t last_rowid) {
  const int after = statement.ParameterIndex(":after_rowid");
  const int last = statement.ParameterIndex(":last_rowid");
  kestrand::Status status = statement.BindInt64(after, after_rowid);
  if (status.ok()) status = statement.BindInt64(last, last_rowid);
  return status;
}

// One read of the export or dump statement, window by window: each window's
// rows are read, the statement is reset and only then are the rows handed
// to `chunk`.
template <typename Row>
class WindowReader {
 public:
  WindowReader(db::Statement& rows, const BindMatch& bind_match,
               const std::function<Row(const db::Statement&)>& read_row,
               const std::function<void(std::span<const Row>)>& chunk)
      : rows_(rows), bind_match_(bind_match), read_row_(read_row), chunk_(chunk) {}

  // Reads the rows after `after_rowid` up to `last_rowid`, keeping them for
  // HandOver; false (and `result` says why) on failure.
  bool Read(int64_t after_rowid, int64_t last_rowid) {
    kestrand::Status bound = bind_match_(rows_);
    if (bound.ok()) bound = BindWindow(rows_, after_rowid, last_rowid);
    if (!bound.ok()) return Fail(failure_kind_, bound.error());
    for (;;) {
      kestrand::Result<db::Step> step = rows_.Next();
      if (!step.ok()) {
        rows_.Reset();
        return Fail(failure_kind_, step.error());
      }
      // Until the first step has run, a failure is the statement's; later
      // ones belong to the iteration.
      failure_kind_ = kestrand::ErrorKind::kRow;
      if (*step == db::Step::kDone) break;
      read_.push_back(read_row_(rows_));
    }
    rows_.Reset();  // ends the statement's read before the rows go out
    return true;
  }

  // Hands the rows read so far to the chunk callback.
  void HandOver() {
    if (!read_.empty()) chunk_(read_);
    read_.clear();
  }

  bool Fail(kestrand::ErrorKind stage, std::string error) {
    result = Failed(stage, std::move(error));
    return false;
  }

  kestrand::ErrorKind failure_kind() const { return failure_kind_; }

  kestrand::Status result;

 private:
  db::Statement& rows_;
  const BindMatch& bind_match_;
  const std::function<Row(const db::Statement&)>& read_row_;
  const std::function<void(std::span<const Row>)>& chunk_;
  kestrand::ErrorKind failure_kind_ = kestrand::ErrorKind::kQuery;
  std::vector<Row> read_;
};

// Every stored row from `first_rowid` to `last_stored`, a window of rowids
// at a time, skipping gaps between stored rows.
template <typename Row>
kestrand::Status ReadWholeTable(db::Connection& connection, WindowReader<Row>& reader,
                                int64_t window, int64_t first_rowid, int64_t last_stored) {
  kestrand::Result<db::Statement> next = connection.Prepare(kNextRowidStatement);
  if (!next.ok()) return Failed(kestrand::ErrorKind::kQuery, next.error());
  int64_t after_rowid = first_rowid - 1;
  while (after_rowid < last_stored) {
    const int64_t last_rowid = after_rowid + std::min(window, last_stored - after_rowid);
    if (!reader.Read(after_rowid, last_rowid)) return reader.result;
    reader.HandOver();

    kestrand::Status bound_next = next->BindInt64(1, last_rowid);
    if (!bound_next.ok()) return Failed(kestrand::ErrorKind::kRow, bound_next.error());
    kestrand::Result<db::Step> step = next->Next();
    if (!step.ok()) return Failed(kestrand::ErrorKind::kRow, step.error());
    const bool more = *step == db::Step::kRow && !next->ColumnIsNull(0);
    if (more) after_rowid = next->ColumnInt64(0) - 1;
    next->Reset();
    if (!more) break;
  }
  return kestrand::Status();
}

// Only the rowids of `stretches`. A group of stretches covering about a
// window of rowids is read inside one read transaction (one lock, and the
// page cache kept between stretches), then handed over.
template <typename Row>
kestrand::Status ReadStretches(db::Connection& connection, WindowReader<Row>& reader,
                               int64_t window, const std::vector<RowidStretch>& stretches) {
  size_t index = 0;
  int64_t from = stretches.empty() ? 0 : stretches.front().first;
  while (index < stretches.size()) {
    kestrand::Status begun = connection.Exec("BEGIN");
    if (!begun.ok()) return Failed(reader.failure_kind(), begun.error());
    int64_t budget = window;
    size_t seeks = 0;
    while (index < stretches.size() && budget > 0 && seeks < kStretchesPerRead) {
      const RowidStretch& stretch = stretches[index];
      const int64_t to = stretch.last - from < budget ? stretch.last : from + budget - 1;
      if (!reader.Read(from - 1, to)) return reader.result;
      budget -= to - from + 1;
      ++seeks;
      if (to == stretch.last) {
        if (++index < stretches.size()) from = stretches[index].first;
      } else {
        from = to + 1;
      }
    }
    kestrand::Status ended = connection.Exec("COMMIT");
    if (!ended.ok()) return Failed(kestrand::ErrorKind::kRow, ended.error());
    reader.HandOver();
  }
  return kestrand::Status();
}

// Runs `select` (the export or dump statement, its own parameters bound by
// `bind_match`) over the rows stored when the read begins: only the
// stretches of `match` when the directory knows them, else the whole table.
template <typename Row>
kestrand::Status ReadWindows(db::Database& database, int64_t window, const RowStretches* directory,
                             const MatchKey& match, std::string_view select,
                             const BindMatch& bind_match,
                             const std::function<Row(const db::Statement&)>& read_row,
                             const std::function<void(std::span<const Row>)>& chunk) {
  kestrand::Result<db::Connection> connection = database.Acquire();
  if (!connection.ok()) return Failed(kestrand::ErrorKind::kQuery, connection.error());
  kestrand::Result<db::Statement> rows =
      connection->Prepare(std::string(select) + std::string(kWindowCondition));
  if (!rows.ok()) return Failed(kestrand::ErrorKind::kQuery, rows.error());
  kestrand::Result<db::Statement> bounds = connection->Prepare(kRowidBoundsStatement);
  if (!bounds.ok()) return Failed(kestrand::ErrorKind::kQuery, bounds.error());

  kestrand::Result<db::Step> step = bounds->Next();
  if (!step.ok()) return Failed(kestrand::ErrorKind::kQuery, step.error());
  if (*step == db::Step::kDone || bounds->ColumnIsNull(0))
    return kestrand::Status();  // no rows at all
  const int64_t first_rowid = bounds->ColumnInt64(0);
  const int64_t last_stored = bounds->ColumnInt64(1);
  bounds->Reset();

  WindowReader<Row> reader(*rows, bind_match, read_row, chunk);
  // Asked after the bounds were read: every row committed by then has been
  // recorded, since the receiver records a row before its commit.
  std::optional<std::vector<RowidStretch>> stretches;
  if (directory != nullptr) stretches = directory->Stretches(match, last_stored);
  if (stretches) return ReadStretches(*connection, reader, window, *stretches);
  return ReadWholeTable(*connection, reader, window, first_rowid, last_stored);
}

}  // namespace

kestrand::Status DatabaseRowSource::ReadExportRows(const MatchKey& match,
                                                   const ExportChunk& chunk) {
  const BindMatch bind_match = [&match](db::Statement& statement) {
    kestrand::Status status = statement.BindInt64(1, match.round);
    if (status.ok()) status = statement.BindInt64(2, match.instance);
    if (status.ok()) status = statement.BindInt64(3, match.num);
    return status;
  };
  const std::function<ExportRow(const db::Statement&)> read_row = [](const db::Statement& s) {
    return ExportRow{std::string(s.ColumnText(0)), BlobColumn(s, 1)};
  };
  return ReadWindows<ExportRow>(database_, window_, directory_, match, kExportStatement, bind_match,
                                read_row, chunk);
}

kestrand::Status DatabaseRowSource::ReadDumpRows(const DumpChunk& chunk) {
  const BindMatch no_parameters = [](db::Statement&) { return kestrand::Status(); };
  const std::function<DumpRow(const db::Statement&)> read_row = [](const db::Statement& s) {
    return DumpRow{std::string(s.ColumnText(0)), std::string(s.ColumnText(1)), BlobColumn(s, 2)};
  };
  kestrand::Status read = ReadWindows<DumpRow>(database_, window_, directory_, kDumpMatch,
                                               kDumpStatement, no_parameters, read_row, chunk);
  if (read.ok()) return read;
  std::string_view what;
  if (read.kind() == kestrand::ErrorKind::kQuery) what = "dump query: ";
  if (read.kind() == kestrand::ErrorKind::kRow) what = "dump rows: ";
  return Failed(read.kind(), std::string(what) + read.error());
}

}  // namespace k4fieldlog
