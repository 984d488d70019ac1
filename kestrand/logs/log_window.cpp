#include "kestrand/logs/log_window.h"

#include <algorithm>

#include "kestrand/base/log_time.h"
#include "kestrand/logs/log_filter.h"
#include "kestrand/logs/log_scan.h"
#include "kestrand/logs/log_sql.h"

namespace logs {
namespace {

using kestrand::Result;

// Rows a probe reads, and of those the timed ones whose median it takes.
constexpr int64_t kProbeRows = 64;
constexpr size_t kProbeTimes = 15;
// "YYYY-MM-DD HH:MM:SS": the shortest text a probe takes as a time.
constexpr size_t kShortestTime = 19;

bool LooksTimed(std::string_view text) {
  return text.size() >= kShortestTime && text >= kFirstRealTime && text[4] == '-';
}

// The lower median time of the first timed rows from rowid `from` on,
// below `to`; nothing when the rows read hold no time. The lower one: near
// the end of a stretch the rows read reach far past `from`.
Result<std::optional<std::string>> ProbeTime(db::Statement& probe, int64_t from, int64_t to) {
  probe.Reset();
  kestrand::Status bound = probe.BindInt64(1, from);
  if (bound.ok()) bound = probe.BindInt64(2, to);
  if (bound.ok()) bound = probe.BindInt64(3, kProbeRows);
  if (!bound.ok()) return ReadError("bind probe", bound.error());
  std::vector<std::string> times;
  while (times.size() < kProbeTimes) {
    Result<db::Step> step = probe.Next();
    if (!step.ok()) return ReadError("probe", step.error());
    if (*step == db::Step::kDone) break;
    const std::string_view text = probe.ColumnText(0);
    if (LooksTimed(text)) times.emplace_back(text);
  }
  probe.Reset();
  if (times.empty()) return std::optional<std::string>();
  const auto middle = times.begin() + static_cast<std::ptrdiff_t>((times.size() - 1) / 2);
  std::nth_element(times.begin(), middle, times.end());
  return std::optional<std::string>(std::move(*middle));
}

// The first rowid in [lo, hi] from which the rows read at `target` or
// later: a binary search on ProbeTime. A probe without a time counts as
// later when `untimed_is_later`, else as earlier.
Result<int64_t> FirstRowidAt(db::Statement& probe, int64_t lo, int64_t hi,
                             const std::string& target, bool untimed_is_later) {
  while (lo < hi) {
    const int64_t middle = lo + (hi - lo) / 2;
    Result<std::optional<std::string>> time = ProbeTime(probe, middle, hi);
    if (!time.ok()) return time.status();
    const bool later = time->has_value() ? **time >= target : untimed_is_later;
    if (later) {
      hi = middle;
    } else {
      lo = middle + 1;
    }
  }
  return lo;
}

}  // namespace

std::string TimeWindow::since() const { return logtime::FormatWallClock(since_millis); }
std::string TimeWindow::until() const { return logtime::FormatWallClock(until_millis); }

Result<WindowResult> ReadLogWindow(db::Database& database, const WindowRequest& request,
                                   const SearchLimits& limits) {
  const SearchClock::time_point start = limits.now();
  Result<db::Connection> connection = database.Acquire();
  if (!connection.ok()) return ReadError("connect", connection.error());
  WindowResult result;

  Result<int64_t> newest = ReadInteger(*connection, "SELECT max(rowid) FROM logs");
  if (!newest.ok()) return newest.status();
  Result<int64_t> oldest = ReadInteger(*connection, "SELECT min(rowid) FROM logs");
  if (!oldest.ok()) return oldest.status();
  if (*newest == kNoRowid) return result;  // an empty table
  result.end = *newest + 1;
  if (request.after && *request.after >= *newest) return result;
  if (request.window.until_millis < request.window.since_millis) return result;

  LogFilter filter;
  filter.since = std::max(request.window.since(), std::string(kFirstRealTime));
  filter.until = request.window.until();
  filter.max_level = request.max_level;
  if (filter.until < filter.since) return result;

  Result<db::Statement> probe = connection->Prepare(
      "SELECT CAST(timestamp AS TEXT) FROM logs WHERE rowid >= ? AND rowid < ? ORDER BY rowid "
      "LIMIT ?");
  if (!probe.ok()) return ReadError("prepare probe", probe.error());
  const int64_t slack = std::chrono::milliseconds(kClockSlack).count();
  const std::string from_time = logtime::FormatWallClock(request.window.since_millis - slack);
  const std::string to_time = logtime::FormatWallClock(request.window.until_millis + slack);
  // Reading from too early or to too late costs time only; the other way
  // would lose rows.
  Result<int64_t> from = FirstRowidAt(*probe, *oldest, *newest + 1, from_time, true);
  if (!from.ok()) return from.status();
  Result<int64_t> to = FirstRowidAt(*probe, *from, *newest + 1, to_time, false);
  if (!to.ok()) return to.status();
  result.end = *to;

  RowidSpan span{*from, *to};
  if (request.after) span.lo = std::max(span.lo, *request.after + 1);
  // One row more than asked for tells whether more follow.
  const size_t wanted = request.rows + 1;
  Result<ScanOutcome> scan = ScanRowids(*connection, FilterConditions(filter), span,
                                        /*forward=*/true, wanted, limits, start, result.rows);
  if (!scan.ok()) return scan.status();
  if (result.rows.size() > request.rows) {
    result.rows.resize(request.rows);
    result.complete = false;
    result.next = result.rows.back().id;
  } else if (scan->out_of_time) {
    result.complete = false;
    result.next = scan->unread.lo - 1;
    result.searched_to = EdgeRow(*connection, scan->unread.lo - 1, /*forward=*/true);
  }
  return result;
}

}  // namespace logs
