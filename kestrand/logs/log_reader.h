// The application log's readers for pages: the read-only connections, the
// time budget of one read and the turn every read waits for. The log
// viewer's searches and the match pages' windows share it, so however many
// pages ask, one read at a time keeps a core busy beside the intake.
//
// Threads: made by the start-up thread; reads from handler threads,
// several at once (they take turns). Must outlive every page that reads.
#pragma once

#include <semaphore>

#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/logindex/log_index.h"
#include "kestrand/logs/log_histogram.h"
#include "kestrand/logs/log_search.h"
#include "kestrand/logs/log_window.h"

namespace logs {

// Reads at once; more wait their turn. A search keeps a core busy while it
// reads: on a machine of two cores, more than one at a time took the
// intake's processor time and lost GELF messages under ten viewers. A read
// waiting for its turn counts as a waiting handler (http::HandlerWait), so
// a backlog of reads never holds up the other requests on handler threads.
inline constexpr std::ptrdiff_t kConcurrentSearches = 1;

class LogReader {
 public:
  // `database` (read-only connections) and `index`, when given, must
  // outlive the reader.
  explicit LogReader(db::Database& database, SearchLimits limits = {},
                     logindex::LogIndex* index = nullptr)
      : database_(database), limits_(std::move(limits)), index_(index) {}

  // SearchLogs in its turn, with `rows` in place of the limits' own.
  kestrand::Result<SearchResult> Search(const LogFilter& filter, size_t rows);

  // DrawLogHistogram in its turn.
  kestrand::Result<LogHistogram> Histogram(const LogFilter& filter);

  // ReadLogWindow in its turn. The budget counts from the call: a read that
  // waited for its turn reads for what is left of it, so a page waits for
  // its window about one budget at most.
  kestrand::Result<WindowResult> ReadWindow(const WindowRequest& request);

  db::Database& database() { return database_; }
  const SearchLimits& limits() const { return limits_; }

 private:
  // Waits for the turn, counting as a waiting handler meanwhile.
  void TakeTurn();

  db::Database& database_;
  const SearchLimits limits_;
  logindex::LogIndex* const index_;
  std::counting_semaphore<kConcurrentSearches> turn_{kConcurrentSearches};
};

}  // namespace logs
