// Rows like a busy tournament's application log, made up deterministically:
// 10 hosts, 6 apps, 40 clients, mostly info and debug, times about 1 ms
// apart. Every 1000th row (rowid a multiple of 1000) carries the word
// "needle", in one of a few spellings, so a case-insensitive search for it
// matches exactly 1 row in 1000.
#pragma once

#include <cstdint>
#include <string>

#include "kestrand/applog/log_table.h"

namespace logbench {

inline constexpr int64_t kNeedleEvery = 1000;

// Every column is set by LogRowMaker::Next; the id is not (the rowid is
// what Next returns).
using LogRow = kestrand::StoredLogRow;

// Makes rows in rowid order, starting with rowid 1.
class LogRowMaker {
 public:
  LogRowMaker();
  // Fills `row` with the next row; returns its rowid.
  int64_t Next(LogRow& row);

 private:
  uint64_t Random();
  uint64_t state_ = 0x9e3779b97f4a7c15ULL;
  int64_t rowid_ = 0;
  int64_t millis_ = 0;   // since the fixed start
  int64_t second_ = -1;  // the second `stamp_` holds
  std::string stamp_;
};

// True when `text` holds "needle" in any ASCII case.
bool HoldsNeedle(const std::string& text);

}  // namespace logbench
