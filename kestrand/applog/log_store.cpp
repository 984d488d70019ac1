#include "kestrand/applog/log_store.h"

#include <string>

namespace kestrand {

const char kDbSchema[] =
    "CREATE TABLE IF NOT EXISTS logs (\n"
    "\ttimestamp DATETIME NOT NULL,\n"
    "\thost TEXT NOT NULL,\n"
    "\tapp TEXT NOT NULL,\n"
    "\tclient TEXT NOT NULL,\n"
    "\tlevel INTEGER NOT NULL,\n"
    "\tlogger TEXT NOT NULL,\n"
    "\tfunction TEXT NOT NULL,\n"
    "\tfile TEXT NOT NULL,\n"
    "\tline INTEGER NOT NULL,\n"
    "\tmessage TEXT NOT NULL\n"
    ");";

const char kInsertLogSql[] =
    "INSERT INTO logs (timestamp, host, app, client, level, logger, function, file, line, "
    "message) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

Status CreateLogSchema(db::Database& database) { return database.Exec(kDbSchema); }

namespace {

Status BindLogRow(db::Statement& s, const LogConsumer::Row& row) {
  const LogMessage& m = row.message;
  const Status results[] = {
      s.BindText(1, row.log_time), s.BindText(2, m.host),   s.BindText(3, m.app),
      s.BindText(4, m.client_id),  s.BindInt64(5, m.level), s.BindText(6, m.logger),
      s.BindText(7, m.function),   s.BindText(8, m.file),   s.BindInt64(9, m.line),
      s.BindText(10, m.message),
  };
  for (const Status& status : results) {
    if (!status.ok()) return status;
  }
  return Status();
}

}  // namespace

LogConsumer::LogConsumer(db::Database& database, LogQueue& queue, std::FILE* out,
                         db::GroupCommitLimits limits)
    : queue_(queue), out_(out), writer_(database, kInsertLogSql, BindLogRow, limits) {
  writer_.SetStats(&stats_);
}

bool LogConsumer::RunOnce() {
  // A closed queue hands out nothing: there is no message to read then.
  if (taken_.empty() && !queue_.PopBatch(taken_, kConsumeBatch)) return false;
  LogMessage message = std::move(taken_.front());
  taken_.pop_front();
  Row row{message.timestamp.LogTime(), std::move(message)};
  const std::string line = ConsoleLine(row.message, row.log_time);
  std::fwrite(line.data(), 1, line.size(), out_);
  writer_.Insert(std::move(row));
  if (!taken_.empty()) return true;
  // Idle: lines reach the console, rows the disk, before the next wait.
  const auto take = [this](std::chrono::milliseconds timeout) {
    return queue_.PopBatchFor(taken_, kConsumeBatch, timeout);
  };
  for (;;) {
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
