// Rows like a busy tournament's application log, made up deterministically:
// 10 hosts, 6 apps, 40 clients, mostly info and debug, over one whole day
// (2026-12-17), a row every 17 ms or so at 5,000,000 rows.
//
// What a search can ask for is a function of the rowid alone (FillPlan), so
// a client that knows the row count knows every query's exact answer
// without reading the file:
//   - "needle", in one of a few spellings, in every 1000th row;
//   - "haybale" in exactly 20 rows, spread over the day;
//   - levels 0 to 3 in exactly 2,000 rows, spread over the day, and "watchdog"
//     in every 10th of them (200 rows) and in about 1 row in 5,000 of the
//     others;
//   - the host of each row, and its stored time: the day's clock with a
//     little jitter, increasing with the rowid, except that a few hosts'
//     clocks are off (field-08 ten minutes behind), so times are not in
//     rowid order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kestrand/applog/log_table.h"

namespace logbench {

inline constexpr int64_t kNeedleEvery = 1000;
inline constexpr int64_t kRareRows = 20;
inline constexpr int64_t kSevereRows = 2000;  // level 3 or below
inline constexpr int64_t kSevereWatchdogEvery = 10;
inline constexpr int64_t kFewestRows = 20000;  // for the counts above to hold
inline constexpr int64_t kDayMillis = 24 * 3600 * 1000;
// 2026-12-17 00:00:00, the day's start, as wall-clock milliseconds.
inline constexpr int64_t kDayStartMillis = int64_t{1797465600} * 1000;

inline constexpr char kNeedleWord[] = "needle";
inline constexpr char kRareWord[] = "haybale";
inline constexpr char kWatchdogWord[] = "watchdog";

inline constexpr int kHostCount = 10;
extern const char* const kHosts[kHostCount];

// Where the fill puts what, by rowid (1 to rows). Pure; any thread.
class FillPlan {
 public:
  // `rows` at least kFewestRows.
  explicit FillPlan(int64_t rows);

  int64_t rows() const { return rows_; }
  bool Needle(int64_t rowid) const { return rowid % kNeedleEvery == 0; }
  bool Rare(int64_t rowid) const;
  bool Severe(int64_t rowid) const;  // level 0 to 3
  bool Watchdog(int64_t rowid) const;
  int Host(int64_t rowid) const;
  // The stored time, in milliseconds from the day's start (below 0 or past
  // the day for a host whose clock is off).
  int64_t StoredMillis(int64_t rowid) const;

 private:
  int64_t rows_;
  int64_t severe_every_;
  int64_t rare_every_;
  int64_t step_millis_;  // the fewest milliseconds between two rows' true times
};

// `millis` from the day's start as the stored time text:
// "2026-12-17 08:00:00.000".
std::string StoredTime(int64_t millis);

// Every column is set by LogRowMaker::Next; the id is not (the rowid is
// what Next returns).
using LogRow = kestrand::StoredLogRow;

// Makes rows in rowid order, starting with rowid 1, after `plan`.
class LogRowMaker {
 public:
  explicit LogRowMaker(const FillPlan& plan) : plan_(plan) {}
  // Fills `row` with the next row; returns its rowid.
  int64_t Next(LogRow& row);

 private:
  uint64_t Random();
  const FillPlan& plan_;
  uint64_t state_ = 0x9e3779b97f4a7c15ULL;
  int64_t rowid_ = 0;
};

// True when `text` holds `word` (lower case) in any ASCII case.
bool HoldsWord(std::string_view text, std::string_view word);

}  // namespace logbench
