/*
 * Computes the stretch of log time that belongs to a match and builds the addresses that show it.
 * Stored times become wall-clock milliseconds, are widened by the margin on both sides, and are
 * written back as text for the log viewer's filter.
 */
#include "kestrand/matches/match_logs.h"

#include "kestrand/base/stored_time.h"
#include "kestrand/logs/log_filter.h"
#include "kestrand/logs/log_page.h"
#include "kestrand/matches/match_list.h"

namespace matches {
namespace {

constexpr std::string_view kLogsSuffix = "/logs";

std::optional<int64_t> WallClockMillis(std::string_view stored) {
  const std::optional<logtime::StoredTime> time = logtime::ParseStoredTime(stored);
  if (!time) return std::nullopt;
  return logtime::WallClockMillis(*time);
}

}  // namespace

std::optional<logs::TimeWindow> MatchLogWindow(std::string_view first, std::string_view last) {
  const std::optional<int64_t> since = WallClockMillis(first);
  const std::optional<int64_t> until = WallClockMillis(last);
  if (!since || !until) return std::nullopt;
  const int64_t margin = std::chrono::milliseconds(kLogMargin).count();
  // The margin is 10000 ms, so a first row at 12:00:00.000 opens the window at 11:59:50.000.
  return logs::TimeWindow{*since - margin, *until + margin};
}

std::string MatchLogsPath(const MatchKey& key) {
  // kMatchListApiPath has no trailing slash, so one is added here. The suffix must stay the one
  // RouteApiPath looks for.
  return std::string(kMatchListApiPath) + "/" + MatchName(key) + std::string(kLogsSuffix);
}

std::string LogViewerHref(const logs::TimeWindow& window, std::string_view bound,
                          std::optional<int64_t> id) {
  logs::LogFilter filter;
  filter.since = window.since();
  filter.until = window.until();
  std::string href = std::string(logs::kLogsPagePath) + "?" + logs::FilterQuery(filter);
  if (!bound.empty() && id) href += "&" + std::string(bound) + "=" + std::to_string(*id);
  return href;
}

}  // namespace matches
