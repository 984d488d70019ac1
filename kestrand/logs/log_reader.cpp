#include "kestrand/logs/log_reader.h"

#include "kestrand/http/handler_threads.h"

namespace logs {

void LogReader::TakeTurn() {
  if (!turn_.try_acquire()) {
    // The turn may take many searches' budgets: meanwhile this thread
    // counts as waiting, so exports and pages queued behind the searches
    // still find handler threads.
    const http::HandlerWait waiting;
    turn_.acquire();
  }
}

kestrand::Result<SearchResult> LogReader::Search(const LogFilter& filter, size_t rows) {
  TakeTurn();
  SearchLimits limits = limits_;
  limits.rows = rows;
  kestrand::Result<SearchResult> result = SearchLogs(database_, filter, limits, index_);
  turn_.release();
  return result;
}

kestrand::Result<LogHistogram> LogReader::Histogram(const LogFilter& filter) {
  TakeTurn();
  kestrand::Result<LogHistogram> result = DrawLogHistogram(database_, index_, filter, limits_);
  turn_.release();
  return result;
}

kestrand::Result<WindowResult> LogReader::ReadWindow(const WindowRequest& request) {
  const SearchClock::time_point start = limits_.now();
  if (!turn_.try_acquire()) {
    const http::HandlerWait waiting;
    const auto deadline = std::chrono::steady_clock::now() + limits_.budget;
    if (!turn_.try_acquire_until(deadline)) {
      // Other reads took the whole budget: nothing was searched.
      WindowResult untouched;
      untouched.complete = false;
      untouched.next = request.after.value_or(0);
      return untouched;
    }
  }
  SearchLimits limits = limits_;
  limits.budget -= std::min<std::chrono::nanoseconds>(limits.budget, limits_.now() - start);
  kestrand::Result<WindowResult> result = ReadLogWindow(database_, request, limits);
  turn_.release();
  return result;
}

}  // namespace logs
