// The writer both intakes use: a GroupCommitInserter made on first use, the
// "insert error:" line, and the wait between bursts that commits what is
// open once no more work comes.
//
// The insert is prepared when the first row arrives, not at start-up, so a
// database that cannot be opened yet costs only the rows that arrive while
// it cannot: each such row reports why, and the next row tries again.
//
// Threads: one writer thread owns the writer, its connection and its rows.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/db/group_commit.h"

namespace db {

// Writes "insert error: <error>" to the diagnostic log.
void ReportInsertError(std::string_view error);

template <typename Row>
class GroupCommitWriter {
 public:
  using Inserter = GroupCommitInserter<Row>;
  using BindRow = typename Inserter::BindRow;
  using OnStored = typename Inserter::OnStored;
  using OnSettled = typename Inserter::OnSettled;
  // Waits up to `timeout` (negative: without end) for more work; true when
  // some came.
  using WaitForWork = std::function<bool(std::chrono::milliseconds timeout)>;

  // `database` must outlive the writer. `insert_sql` has the parameters
  // that `bind` fills from one row.
  GroupCommitWriter(Database& database, std::string insert_sql, BindRow bind,
                    GroupCommitLimits limits = {},
                    TransactionBatch::ErrorCallback on_error = ReportInsertError)
      : database_(database),
        insert_sql_(std::move(insert_sql)),
        bind_(std::move(bind)),
        limits_(limits),
        on_error_(std::move(on_error)) {}

  // Hears of each stored row with its rowid, before its commit; set it
  // before the first Insert.
  void SetOnStored(OnStored on_stored) { on_stored_ = std::move(on_stored); }
  // Hears whether the rows heard of since its last call were committed or
  // rolled back (GroupCommitInserter); set it before the first Insert.
  void SetOnSettled(OnSettled on_settled) { on_settled_ = std::move(on_settled); }
  // Counts rows stored, insert errors and commits into `stats`, which must
  // outlive the writer; set it before the first Insert.
  void SetStats(WriterStats* stats) { stats_ = stats; }

  // Inserts one row into the open batch; when the insert cannot be
  // prepared, reports why and drops the row.
  void Insert(Row row) {
    if (EnsureInserter()) inserter_->Insert(std::move(row));
  }

  // Nothing is at hand: gives more work the limits' idle linger to come through `wait`;
  // when none comes, runs `flush` (the console) and commits the open batch.
  // Returns how long the caller may then sleep before calling again: the
  // batch age while a busy COMMIT kept rows, else without end (negative);
  // zero when work came.
  std::chrono::milliseconds IdleWait(const WaitForWork& wait, const std::function<void()>& flush) {
    constexpr std::chrono::milliseconds kForever{-1};
    if (pending_rows() == 0) {
      flush();
      return kForever;
    }
    if (wait(limits_.idle_linger)) return std::chrono::milliseconds(0);
    flush();
    inserter_->Idle();
    return pending_rows() > 0 ? limits_.max_batch_age : kForever;
  }

  // Commits what is open (at stop).
  void Idle() {
    if (inserter_ != nullptr) inserter_->Idle();
  }

  // Rows inserted but not yet committed.
  size_t pending_rows() const { return inserter_ == nullptr ? 0 : inserter_->pending_rows(); }

 private:
  bool EnsureInserter() {
    if (inserter_ != nullptr) return true;
    kestrand::Result<Connection> connection = database_.Acquire();
    if (!connection.ok()) {
      ReportLost(connection.error());
      return false;
    }
    kestrand::Result<Statement> insert = connection->Prepare(insert_sql_);
    if (!insert.ok()) {
      ReportLost(insert.error());
      return false;
    }
    inserter_ = std::make_unique<Inserter>(std::move(*connection), std::move(insert).value(), bind_,
                                           on_error_, limits_, on_stored_, stats_, on_settled_);
    return true;
  }

  // A row lost before it reached the inserter.
  void ReportLost(std::string_view error) {
    if (stats_ != nullptr) stats_->insert_errors.Add();
    on_error_(error);
  }

  Database& database_;
  const std::string insert_sql_;
  const BindRow bind_;
  const GroupCommitLimits limits_;
  const TransactionBatch::ErrorCallback on_error_;
  OnStored on_stored_;
  OnSettled on_settled_;
  WriterStats* stats_ = nullptr;
  std::unique_ptr<Inserter> inserter_;  // made on first use
};

}  // namespace db
