// The viewer's query parameters (the same for the page, /api/logs and the
// follow stream), checked and normalized. Pure functions; any thread.
//
//   level=N         rows with level <= N, N from 0 to 7
//   host, app, client   exact match
//   q               text the message contains, ASCII letters in any case
//   since, until    the stored time text or a prefix of it ending on a
//                   component ("2026-12-17", "2026-12-17 10:05"; a "T" in
//                   place of the space, as a datetime-local input sends,
//                   is taken as the space); both ends inclusive, until of
//                   its whole prefix
//   before=ID       rows with rowid < ID (keyset paging)
//   after=ID        rows with rowid > ID
// An empty value is no filter; unknown names are ignored; of a repeated
// name the first value counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/web/form_values.h"

namespace logs {

// Longest `q` taken: SQLite refuses long LIKE patterns.
inline constexpr size_t kMaxTextFilterBytes = 1000;
inline constexpr size_t kDefaultPageRows = 100;
inline constexpr size_t kMaxApiRows = 1000;

struct LogFilter {
  std::optional<int64_t> max_level;
  std::string host;    // empty: any
  std::string app;     // empty: any
  std::string client;  // empty: any
  std::string text;    // `q`; empty: any
  std::string since;   // normalized time prefix; empty: no bound
  std::string until;   // normalized time prefix; empty: no bound
  std::optional<int64_t> before;
  std::optional<int64_t> after;
  bool operator==(const LogFilter&) const = default;
};

// The filter of a request's query; the error names the parameter and its
// value, e.g. `bad level "9": want a number from 0 to 7`.
kestrand::Result<LogFilter> ParseLogFilter(const web::FormValues& query);

// The API's `limit`: empty for the default, else 1..kMaxApiRows.
kestrand::Result<size_t> ParseRowLimit(std::string_view text);

// The first stored time text after every text that starts with `until`
// (`until` with its last character raised by one): "timestamp < this" holds
// exactly when the timestamp's first until.size() bytes are <= `until`.
std::string UntilBound(std::string_view until);

// The query text of `filter` (names in a fixed order, values encoded),
// leaving out before and after: the base of the page's links.
std::string FilterQuery(const LogFilter& filter);

}  // namespace logs
