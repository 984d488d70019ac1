// The application log's error rows of the last hour, counted as the
// consumer stores them: what the home page shows without reading the table.
//
// An error row is one of level 0 to 3 (emerg, alert, crit, err: the levels
// the log viewer highlights). Rows are counted by the minute of their stored
// time text ("YYYY-MM-DD HH:MM"), the same text the log viewer's `since`
// filter compares, so the rows counted since a minute are those that
// "/logs/?level=3&since=<that minute>" lists. A row stamped later than this
// machine's clock (a sender's clock running ahead) counts under the clock's
// minute, so no more than the last hour's minutes are ever held.
//
// The consumer's writer tells of each row it stores before the commit
// (Stored) and how the batch ended (Settle): the rows of a committed batch
// are counted, those of a rolled-back one forgotten (the writer replays
// them, and tells of them again).
//
// Threads: Stored and Settle on the consumer's thread, which alone touches
// the open batch's rows; Since from any thread. `mutex_` guards the counted
// minutes and the newest row.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kestrand/applog/log_table.h"
#include "kestrand/base/mutex.h"

namespace kestrand {

// Rows of this level and below are errors.
inline constexpr int64_t kErrorLevel = 3;
// Minutes counted back from the clock's: the hour, and the minute under way.
inline constexpr int kErrorTallyMinutes = 61;
// The newest error's message is kept up to this many bytes (a GELF message
// may hold 8 MiB); a longer one ends in kCutMark.
inline constexpr size_t kNewestErrorMessageBytes = 1000;
inline constexpr std::string_view kCutMark = "\u2026";

// "YYYY-MM-DD HH:MM": the minute of a stored time text.
std::string MinuteOf(std::string_view stored_time);

class ErrorTally {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // `clock` gives the current time (tests set it).
  explicit ErrorTally(Clock clock = std::chrono::system_clock::now) : clock_(std::move(clock)) {}

  // A row the writer stored as `rowid`, before its commit; rows above
  // kErrorLevel are ignored.
  void Stored(const StoredLogRow& row, int64_t rowid);
  // The rows heard of since the last call were committed (true) or rolled
  // back (false).
  void Settle(bool committed) EXCLUDES(mutex_);

  struct Errors {
    uint64_t count = 0;
    // The last stored of the rows in the latest minute counted (its message
    // cut to kNewestErrorMessageBytes); nothing when the count is 0.
    std::optional<StoredLogRow> newest;
  };
  // The error rows stored whose minute is `since_minute` or later, a
  // MinuteOf text no more than kErrorTallyMinutes back.
  Errors Since(std::string_view since_minute) const EXCLUDES(mutex_);

 private:
  struct Newest {
    std::string minute;
    StoredLogRow row;
  };
  // A copy of `row`, stored as `rowid`, with its message cut to
  // kNewestErrorMessageBytes.
  static StoredLogRow KeptRow(const StoredLogRow& row, int64_t rowid);
  // Keeps `candidate` in `newest` when it is as late as what is there.
  static void KeepNewest(std::optional<Newest>& newest, Newest candidate);

  const Clock clock_;
  // The open batch's error rows: counts by minute and its newest.
  std::map<std::string, uint64_t> open_minutes_;
  std::optional<Newest> open_newest_;

  mutable Mutex mutex_;
  std::map<std::string, uint64_t> minutes_ GUARDED_BY(mutex_);
  std::optional<Newest> newest_ GUARDED_BY(mutex_);
};

}  // namespace kestrand
