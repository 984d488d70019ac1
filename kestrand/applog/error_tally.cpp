#include "kestrand/applog/error_tally.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "kestrand/base/log_time.h"

namespace kestrand {
namespace {

constexpr size_t kMinuteTextBytes = 16;  // "YYYY-MM-DD HH:MM"

}  // namespace

std::string MinuteOf(std::string_view stored_time) {
  return std::string(stored_time.substr(0, kMinuteTextBytes));
}

void ErrorTally::KeepNewest(std::optional<Newest>& newest, Newest candidate) {
  if (!newest || candidate.minute >= newest->minute) newest = std::move(candidate);
}

void ErrorTally::Stored(const StoredLogRow& row, int64_t rowid) {
  if (row.level > kErrorLevel) return;
  const std::string now = MinuteOf(logtime::Format(clock_()));
  std::string minute = MinuteOf(row.timestamp);
  if (minute > now) minute = now;
  ++open_minutes_[minute];
  // Only a row that may become the newest is copied: rows come in order,
  // so that is nearly always the one at hand.
  if (open_newest_ && minute < open_newest_->minute) return;
  KeepNewest(open_newest_, Newest{std::move(minute), KeptRow(row, rowid)});
}

StoredLogRow ErrorTally::KeptRow(const StoredLogRow& row, int64_t rowid) {
  StoredLogRow kept;
  kept.id = rowid;
  // Every column but the message, which may be megabytes long: only its
  // start is copied.
  for (const LogColumn& column : kLogColumns) {
    std::visit(
        [&](auto member) {
          if constexpr (std::is_same_v<decltype(member), std::string StoredLogRow::*>) {
            if (member == &StoredLogRow::message) return;
          }
          kept.*member = row.*member;
        },
        column.member);
  }
  kept.message = row.message.substr(0, kNewestErrorMessageBytes);
  if (row.message.size() > kNewestErrorMessageBytes) kept.message += kCutMark;
  return kept;
}

void ErrorTally::Settle(bool committed) {
  std::map<std::string, uint64_t> minutes = std::exchange(open_minutes_, {});
  std::optional<Newest> newest = std::exchange(open_newest_, std::nullopt);
  if (!committed || minutes.empty()) return;
  const std::string oldest =
      MinuteOf(logtime::Format(clock_() - std::chrono::minutes(kErrorTallyMinutes - 1)));
  MutexLock lock(mutex_);
  for (const auto& [minute, count] : minutes) {
    if (minute >= oldest) minutes_[minute] += count;
  }
  minutes_.erase(minutes_.begin(), minutes_.lower_bound(oldest));
  if (newest && newest->minute >= oldest) KeepNewest(newest_, std::move(*newest));
}

ErrorTally::Errors ErrorTally::Since(std::string_view since_minute) const {
  Errors errors;
  MutexLock lock(mutex_);
  for (auto it = minutes_.lower_bound(std::string(since_minute)); it != minutes_.end(); ++it) {
    errors.count += it->second;
  }
  // The newest lies in the latest minute counted: when that is before
  // `since_minute`, nothing is counted either.
  if (newest_ && newest_->minute >= since_minute) errors.newest = newest_->row;
  return errors;
}

}  // namespace kestrand
