/*
 * Decides whether an index file still fits its log by comparing stored digests with digests of the
 * log's present rows, and whether the file has all its bytes. The log check goes from cheap to
 * costly: first the highest rowid, then the first and last indexed rows, then a spread of marks.
 * The first mismatch ends it with an error naming the row. Failed reads keep the status kind of
 * the database error, while a mismatch is reported without one.
 */
#include "kestrand/logindex/index_check.h"

#include <sys/stat.h>

#include <vector>

#include "kestrand/logindex/indexed_row.h"

namespace logindex {
namespace {

using kestrand::Result;
using kestrand::Status;

struct Mark {
  int64_t id;
  int64_t digest;
};

Result<std::vector<Mark>> ReadMarks(db::Connection& index) {
  Result<db::Statement> select = index.Prepare("SELECT id, digest FROM marks ORDER BY id");
  if (!select.ok()) return select.status();
  std::vector<Mark> marks;
  for (;;) {
    Result<db::Step> step = select->Next();
    if (!step.ok()) return step.status();
    if (*step == db::Step::kDone) break;
    marks.push_back({select->ColumnInt64(0), select->ColumnInt64(1)});
  }
  return marks;
}

// Gives the first column of the first row, or 0 when the query yields no row.
Result<int64_t> ReadInteger(db::Connection& connection, const char* sql) {
  Result<db::Statement> select = connection.Prepare(sql);
  if (!select.ok()) return select.status();
  Result<db::Step> step = select->Next();
  if (!step.ok()) return step.status();
  return *step == db::Step::kRow ? select->ColumnInt64(0) : 0;
}

}  // namespace

Status CheckIndexAgainstLog(db::Connection& index, db::Connection& log,
                            const IndexProgress& progress) {
  // max() over an empty table is NULL, which coalesce turns into 0.
  Result<int64_t> newest = ReadInteger(log, "SELECT coalesce(max(rowid), 0) FROM logs");
  if (!newest.ok()) return Status::Error("read the log: " + newest.error(), newest.status().kind());
  if (*newest < progress.indexed_to) {
    return Status::Error("the log ends at row " + std::to_string(*newest) +
                         ", before the index's row " + std::to_string(progress.indexed_to));
  }
  // An empty index has no first or last row to compare.
  if (progress.rows == 0) return Status();

  std::vector<Mark> checked = {{progress.first_id, progress.first_digest},
                               {progress.last_id, progress.last_digest}};
  Result<std::vector<Mark>> marks = ReadMarks(index);
  if (!marks.ok()) return Status::Error("read marks: " + marks.error(), marks.status().kind());
  // Integer division gives 0 for fewer than 64 marks, and a step of 0 would never end the loop;
  // with 10 marks the step becomes 1 and all are checked.
  const size_t step = std::max<size_t>(1, marks->size() / kMarksChecked);
  for (size_t i = 0; i < marks->size(); i += step) checked.push_back((*marks)[i]);

  Result<db::Statement> select = log.Prepare(kSelectLogRowSql);
  if (!select.ok()) return Status::Error("read the log: " + select.error(), select.status().kind());
  for (const Mark& mark : checked) {
    // The one statement serves every mark, and SQLite refuses new bindings until a stepped
    // statement is reset.
    select->Reset();
    const Status bound = select->BindInt64(1, mark.id);
    if (!bound.ok()) return bound;
    Result<db::Step> step_result = select->Next();
    if (!step_result.ok()) {
      return Status::Error("read the log: " + step_result.error(), step_result.status().kind());
    }
    if (*step_result == db::Step::kDone) {
      return Status::Error("row " + std::to_string(mark.id) + " indexed is not in the log");
    }
    // The digest leaves out the id, so this catches a rowid that now belongs to a row with other
    // contents.
    if (RowDigest(ReadIndexedRow(*select)) != mark.digest) {
      return Status::Error("row " + std::to_string(mark.id) + " is not the row indexed");
    }
  }
  return Status();
}

Status CheckIndexLength(db::Connection& index, const std::string& path) {
  struct stat wal {};
  // Pages still in the write-ahead log may lie past the file's end.
  if (::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0) return Status();
  Result<int64_t> pages = ReadInteger(index, "PRAGMA page_count");
  if (!pages.ok()) return pages.status();
  Result<int64_t> page_size = ReadInteger(index, "PRAGMA page_size");
  if (!page_size.ok()) return page_size.status();
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return Status();
  // With 10 pages of 4096 bytes, a file under 40960 bytes fails; a longer one passes.
  if (file.st_size < *pages * *page_size) {
    return Status::Error("the file holds " + std::to_string(file.st_size) + " bytes of its " +
                         std::to_string(*pages * *page_size));
  }
  return Status();
}

}  // namespace logindex
