/*
 * Runs one writer's inserts in a transaction opened on demand and tells the caller how each insert
 * and commit ended. GroupCommitInserter calls InsertRow, then CommitDue, then Commit, and keeps or
 * replays its rows by the outcome. Whether a transaction is open is asked of SQLite each time,
 * because a failed insert can end it.
 */
#include "kestrand/db/group_commit.h"

#include "kestrand/base/diag_log.h"
#include "kestrand/db/group_commit_writer.h"

namespace db {

void ReportInsertError(std::string_view error) {
  diag::Logf("insert error: %.*s", static_cast<int>(error.size()), error.data());
}

bool TransactionBatch::EnsureTransaction() {
  if (connection_.InTransaction()) return true;
  if (!connection_.Exec("BEGIN").ok()) return false;
  batch_start_ = std::chrono::steady_clock::now();
  busy_pending_ = false;
  return true;
}

Status TransactionBatch::RunInsert(const Binder& bind) {
  insert_.Reset();
  Status status = bind(insert_);
  if (status.ok()) status = insert_.Run();
  // Reset after failure too, so no half-run statement is left in the way of the COMMIT.
  insert_.Reset();
  return status;
}

TransactionBatch::InsertOutcome TransactionBatch::InsertRow(const Binder& bind) {
  const bool batched = EnsureTransaction();
  Status status = RunInsert(bind);
  if (status.ok()) return batched ? InsertOutcome::kInBatch : InsertOutcome::kAutocommitted;
  Report(status.error());
  // Some errors (disk full, I/O) roll the whole transaction back.
  if (batched && !connection_.InTransaction()) return InsertOutcome::kBatchLost;
  return InsertOutcome::kFailed;
}

bool TransactionBatch::CommitDue(size_t rows) const {
  if (!connection_.InTransaction()) return false;
  // With the default age of 100 ms, a COMMIT found busy at 250 ms is not due again before 350 ms,
  // even past the row limit.
  const auto now = std::chrono::steady_clock::now();
  // After a busy COMMIT, wait a batch age before trying again.
  if (busy_pending_ && now - last_busy_ < limits_.max_batch_age) return false;
  return rows >= limits_.max_batch_rows || now - batch_start_ >= limits_.max_batch_age;
}

TransactionBatch::CommitOutcome TransactionBatch::Commit(size_t rows) {
  const bool short_wait = limits_.commit_busy_wait.count() >= 0;
  if (short_wait) connection_.SetBusyWait(limits_.commit_busy_wait);
  const auto started = std::chrono::steady_clock::now();
  Status status = connection_.Exec("COMMIT");
  if (short_wait) connection_.RestoreBusyWait();
  if (status.ok()) {
    busy_pending_ = false;
    if (stats_ != nullptr) {
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
      stats_->rows_stored.Add(rows);
      stats_->commit_seconds.Observe(took.count());
      stats_->rows_per_commit.Observe(static_cast<double>(rows));
    }
    return CommitOutcome::kCommitted;
  }
  if (status.busy() && connection_.InTransaction()) {
    busy_pending_ = true;
    last_busy_ = std::chrono::steady_clock::now();
    return CommitOutcome::kBusy;
  }
  // A failure such as a deferred foreign key leaves the transaction open. It must end here, or the
  // caller's replay would insert into it instead of committing row by row.
  if (connection_.InTransaction()) (void)connection_.Exec("ROLLBACK");
  return CommitOutcome::kFailed;
}

}  // namespace db
