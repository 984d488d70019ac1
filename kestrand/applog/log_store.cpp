/*
 * Prints each queued message and stores it as a row, on the caller's thread. RunOnce refills
 * taken_ a batch at a time, handles its front message and returns at once while more are left;
 * after the last it stays until a message comes or nothing is left to commit. The writer reports
 * stored rows and the outcome of their transaction to errors_, so the tally follows commits and
 * rollbacks.
 */
#include "kestrand/applog/log_store.h"

#include <string>
#include <utility>

namespace kestrand {

Status CreateLogSchema(db::Database& database) { return database.Exec(LogTableSchemaSql()); }

StoredLogRow StoredRowOf(LogMessage message, std::string log_time) {
  StoredLogRow row;
  row.timestamp = std::move(log_time);
  row.host = std::move(message.host);
  row.app = std::move(message.app);
  row.client = std::move(message.client_id);
  row.level = message.level;
  row.logger = std::move(message.logger);
  row.function = std::move(message.function);
  row.file = std::move(message.file);
  row.line = message.line;
  row.message = std::move(message.message);
  return row;
}

LogConsumer::LogConsumer(db::Database& database, LogQueue& queue, std::FILE* out,
                         db::GroupCommitLimits limits, ErrorTally::Clock clock)
    : queue_(queue),
      out_(out),
      errors_(std::move(clock)),
      writer_(database, InsertLogRowSql(), BindLogRow, limits) {
  // The writer is given a pointer to stats_ and callbacks into errors_; both are declared before
  // it in the class and so outlive it.
  writer_.SetStats(&stats_);
  writer_.SetOnStored(
      [this](const StoredLogRow& row, int64_t rowid) { errors_.Stored(row, rowid); });
  writer_.SetOnSettled([this](bool committed) { errors_.Settle(committed); });
}

bool LogConsumer::RunOnce() {
  // A closed queue hands out nothing: there is no message to read then.
  if (taken_.empty() && !queue_.PopBatch(taken_, kConsumeBatch)) return false;
  LogMessage message = std::move(taken_.front());
  taken_.pop_front();
  // Made before the message is moved from below; the console line and the row share this one text.
  std::string log_time = message.timestamp.LogTime();
  const std::string line = ConsoleLine(message, log_time);
  std::fwrite(line.data(), 1, line.size(), out_);
  writer_.Insert(StoredRowOf(std::move(message), std::move(log_time)));
  if (!taken_.empty()) return true;
  // Idle: lines reach the console, rows the disk, before the next wait.
  const auto take = [this](std::chrono::milliseconds timeout) {
    return queue_.PopBatchFor(taken_, kConsumeBatch, timeout);
  };
  for (;;) {
    // A positive result is the time until the next try at the COMMIT. A message that arrives
    // meanwhile ends this call and stays in taken_ for the next one.
    const std::chrono::milliseconds retry_in = writer_.IdleWait(take, [this] { std::fflush(out_); });
    // Zero: a message came; negative: nothing is left to commit.
    if (retry_in.count() <= 0 || take(retry_in)) return true;
  }
}

void LogConsumer::Run() {
  while (RunOnce()) {
  }
}

}  // namespace kestrand
