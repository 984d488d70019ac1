// Group commit for a single writer: consecutive inserts share one
// transaction while more work is waiting, so a burst is not limited to one
// fsync per row.
//
// The caller inserts rows one by one, in order, and calls Idle() whenever
// nothing else is waiting. The open transaction is committed on Idle(),
// after kMaxBatchRows rows, or once it is kMaxBatchAge old. A failed insert
// is reported through the error callback and the batch goes on; when the
// failure ended the transaction, or a COMMIT fails, the batch's rows are
// replayed one by one in autocommit, so each row that still fails gets its
// own report and no other row is lost. A COMMIT that meets SQLITE_BUSY keeps
// its transaction and is tried again at the next commit point; how long it
// waits before it gives up for now is GroupCommitLimits::commit_busy_wait.
//
// Threads: one writer thread owns the inserter, its connection and its rows.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrand/db/database.h"
#include "kestrand/db/statement.h"
#include "kestrand/db/writer_stats.h"

namespace db {

struct GroupCommitLimits {
  size_t max_batch_rows = 1000;
  std::chrono::milliseconds max_batch_age{100};
  // While COMMIT keeps meeting SQLITE_BUSY the batch grows; beyond this many
  // rows the writer waits for the commit instead of taking more rows.
  size_t max_held_rows = 100000;
  // How long a COMMIT waits for readers to let go before it counts as busy;
  // negative: the connection's busy timeout. A writer that must go on
  // receiving while readers hold the database sets it short.
  std::chrono::milliseconds commit_busy_wait{-1};
  // How long a writer with open rows waits for more work before it commits
  // (GroupCommitWriter::IdleWait): under load the intake empties for a
  // moment between messages, and committing each time would cost one fsync
  // per handful of rows.
  std::chrono::milliseconds idle_linger{2};
};

// The part that does not depend on the row type: transaction state.
class TransactionBatch {
 public:
  using ErrorCallback = std::function<void(std::string_view error)>;

  // `stats`, when given, hears of rows stored, errors and commits; it must
  // outlive the batch.
  TransactionBatch(Connection connection, Statement insert, ErrorCallback on_error,
                   GroupCommitLimits limits, WriterStats* stats = nullptr)
      : connection_(std::move(connection)),
        insert_(std::move(insert)),
        on_error_(std::move(on_error)),
        limits_(limits),
        stats_(stats) {}

 protected:
  using Binder = std::function<Status(Statement&)>;
  enum class InsertOutcome { kInBatch, kAutocommitted, kFailed, kBatchLost };
  enum class CommitOutcome { kCommitted, kBusy, kFailed };

  // Opens a transaction when none is open; false when BEGIN failed.
  bool EnsureTransaction();
  // Binds and runs the insert once.
  Status RunInsert(const Binder& bind);
  // Inserts one row inside the batch (or in autocommit when BEGIN failed).
  InsertOutcome InsertRow(const Binder& bind);
  // Commits the open transaction, which holds `rows` rows.
  CommitOutcome Commit(size_t rows);
  bool CommitDue(size_t rows) const;
  bool in_transaction() const { return connection_.InTransaction(); }
  int64_t last_insert_rowid() const { return connection_.LastInsertRowid(); }
  void Report(std::string_view error) {
    if (stats_ != nullptr) stats_->insert_errors.Add();
    on_error_(error);
  }
  // Rows stored outside a batch (autocommit, replay).
  void NoteStored() {
    if (stats_ != nullptr) stats_->rows_stored.Add();
  }
  const GroupCommitLimits& limits() const { return limits_; }

 private:
  Connection connection_;
  Statement insert_;
  ErrorCallback on_error_;
  GroupCommitLimits limits_;
  WriterStats* stats_;
  std::chrono::steady_clock::time_point batch_start_{};
  std::chrono::steady_clock::time_point last_busy_{};
  bool busy_pending_ = false;
};

// `Row` is copied into the batch until it commits. `bind` fills the insert
// statement's parameters from one row; `on_stored`, when set, hears of each
// row the insert stored, with its rowid, before its commit (a replayed row
// is heard of again); `on_settled`, when set, hears how the rows heard of
// since its last call ended: true once they are committed, false when they
// were rolled back (the replayed ones are then heard of again); `stats`,
// when set, counts rows once they are stored for good.
template <typename Row>
class GroupCommitInserter : private TransactionBatch {
 public:
  using BindRow = std::function<Status(Statement&, const Row&)>;
  using OnStored = std::function<void(const Row&, int64_t rowid)>;
  using OnSettled = std::function<void(bool committed)>;

  GroupCommitInserter(Connection connection, Statement insert, BindRow bind, ErrorCallback on_error,
                      GroupCommitLimits limits = {}, OnStored on_stored = nullptr,
                      WriterStats* stats = nullptr, OnSettled on_settled = nullptr)
      : TransactionBatch(std::move(connection), std::move(insert), std::move(on_error), limits,
                         stats),
        bind_(std::move(bind)),
        on_stored_(std::move(on_stored)),
        on_settled_(std::move(on_settled)) {}

  // Inserts one row; commits when the batch is full or old enough.
  void Insert(Row row) {
    const Binder binder = [&](Statement& s) { return bind_(s, row); };
    const InsertOutcome outcome = InsertRow(binder);
    if (on_stored_ &&
        (outcome == InsertOutcome::kInBatch || outcome == InsertOutcome::kAutocommitted)) {
      on_stored_(row, last_insert_rowid());
    }
    switch (outcome) {
      case InsertOutcome::kInBatch:
        batch_.push_back(std::move(row));
        break;
      case InsertOutcome::kBatchLost:
        // The failure rolled back the transaction: the earlier rows are gone.
        Settled(false);
        Replay();
        break;
      case InsertOutcome::kAutocommitted:
        NoteStored();
        Settled(true);
        break;
      case InsertOutcome::kFailed:
        break;
    }
    if (CommitDue(batch_.size())) CommitBatch();
    while (batch_.size() >= limits().max_held_rows && in_transaction()) CommitBatch();
  }

  // Nothing else is waiting: commit what is open.
  void Idle() {
    if (in_transaction()) CommitBatch();
  }

  // Rows inserted but not yet committed.
  size_t pending_rows() const { return batch_.size(); }

 private:
  void CommitBatch() {
    switch (Commit(batch_.size())) {
      case CommitOutcome::kCommitted:
        batch_.clear();
        Settled(true);
        break;
      case CommitOutcome::kBusy:
        break;  // the transaction and its rows stay for the next try
      case CommitOutcome::kFailed:
        Settled(false);
        Replay();
        break;
    }
  }

  // Inserts the batch's rows again, each in its own autocommit statement.
  void Replay() {
    std::vector<Row> rows;
    rows.swap(batch_);
    for (const Row& row : rows) {
      Status status = RunInsert([&](Statement& s) { return bind_(s, row); });
      if (!status.ok()) {
        Report(status.error());
        continue;
      }
      NoteStored();
      if (on_stored_) on_stored_(row, last_insert_rowid());
    }
    Settled(true);  // each replayed row committed on its own
  }

  void Settled(bool committed) {
    if (on_settled_) on_settled_(committed);
  }

  BindRow bind_;
  OnStored on_stored_;
  OnSettled on_settled_;
  std::vector<Row> batch_;
};

}  // namespace db
