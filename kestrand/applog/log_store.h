// The application log store: the queue between the GELF receiver and the
// main thread, and the consumer that prints each message and inserts it
// into the `logs` table (log_table.h).
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>

#include "kestrand/applog/error_tally.h"
#include "kestrand/applog/log_table.h"
#include "kestrand/applog/message.h"
#include "kestrand/base/bounded_queue.h"
#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/db/group_commit.h"
#include "kestrand/db/group_commit_writer.h"

namespace kestrand {

inline constexpr size_t kLogQueueCapacity = 100;
// What the queued messages may hold at once (HeldBytes). A GELF message may
// be 8 MiB after decompression: 100 of them would hold 800 MiB, while the
// consumer takes them one at a time.
inline constexpr size_t kLogQueueBytes = 16 * 1024 * 1024;
inline constexpr size_t kConsumeBatch = 32;  // messages taken per lock

// How long the consumer's COMMIT waits for readers (the log viewer) before
// it keeps its rows and goes on taking messages, to try again later: a
// reader's lock must never stall the intake.
inline constexpr std::chrono::milliseconds kConsumerCommitBusyWait{10};

inline db::GroupCommitLimits ConsumerCommitLimits() {
  db::GroupCommitLimits limits;
  limits.commit_busy_wait = kConsumerCommitBusyWait;
  return limits;
}

using LogQueue = BoundedQueue<LogMessage>;

// The row that stores `message`, with `log_time`: its timestamp as printed
// (Timestamp::LogTime). The decoded module is not stored.
StoredLogRow StoredRowOf(LogMessage message, std::string log_time);

// Runs LogTableSchemaSql() (the first statement, which opens or creates the
// file).
Status CreateLogSchema(db::Database& database);

// Prints and stores messages taken from the queue, on one thread (main).
// Rows are grouped into transactions while the queue holds more messages.
class LogConsumer {
 public:
  // `out` receives the console lines; `clock` is the error tally's (tests
  // set it); errors go to the diagnostic log as
  // "insert error: ..." lines. When the insert cannot be prepared (a
  // connection fails, a foreign `logs` table), each message reports that
  // error and the writer is set up again for the next one.
  LogConsumer(db::Database& database, LogQueue& queue, std::FILE* out = stdout,
              db::GroupCommitLimits limits = ConsumerCommitLimits(),
              ErrorTally::Clock clock = std::chrono::system_clock::now);

  // Handles one message (waits for it). When no further message follows
  // within the limits' idle linger, flushes the console and commits the
  // open batch; a COMMIT that met readers is tried again every batch age
  // until it succeeds or a message comes. False, having handled nothing,
  // once the queue is closed and every message taken is handled.
  bool RunOnce();
  // The consumer loop: returns only once the queue is closed (the server
  // never closes it).
  void Run();

  // Rows stored, insert errors and commits, for the metrics page.
  const db::WriterStats& stats() const { return stats_; }
  // The error rows of the last hour, for the home page.
  const ErrorTally& errors() const { return errors_; }

 private:
  LogQueue& queue_;
  std::FILE* out_;
  db::WriterStats stats_;
  ErrorTally errors_;
  db::GroupCommitWriter<StoredLogRow> writer_;
  // Messages taken from the queue in one go (fewer lock hand-overs), handled
  // in order before the next take.
  std::deque<LogMessage> taken_;
};

}  // namespace kestrand
