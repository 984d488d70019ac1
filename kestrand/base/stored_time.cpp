/*
 * Reads a stored time strictly from left to right and turns it into fields, a printed text or a
 * count of milliseconds. The Take helpers share one view of the text and cut from its front what
 * they accept, so they must be called in the order of the format. Ranges are checked only once the
 * whole text is used up, and a failure at any point gives no time at all.
 */
#include "kestrand/base/stored_time.h"

#include <chrono>
#include <cstdio>

namespace logtime {
namespace {

constexpr size_t kMillisDigits = 3;

// Consumes exactly `digits` decimal digits from the front of `text`.
bool TakeNumber(std::string_view& text, size_t digits, int& value) {
  // After a failure `text` is unchanged but `value` may hold part of a number, so callers give up
  // on the whole text. They ask for at most four digits, which cannot overflow an int.
  if (text.size() < digits) return false;
  value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  text.remove_prefix(digits);
  return true;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// "+HH:MM" or "-HH:MM"; the offset only tells where the digits were written,
// which printing them unchanged does not need.
bool TakeOffset(std::string_view& text) {
  if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
  text.remove_prefix(1);
  int hours = 0, minutes = 0;
  return TakeNumber(text, 2, hours) && TakeChar(text, ':') && TakeNumber(text, 2, minutes) &&
         hours <= 23 && minutes <= 59;
}

}  // namespace

std::optional<StoredTime> ParseStoredTime(std::string_view stored) {
  std::string_view text = stored;
  // A trailing "Z" marks UTC; the digits before it are read as they are.
  if (text.ends_with('Z')) text.remove_suffix(1);
  // Starts as midnight of 0001-01-01, so whatever part of the time the text leaves out reads 0.
  StoredTime time;
  if (!TakeNumber(text, 4, time.year) || !TakeChar(text, '-') || !TakeNumber(text, 2, time.month) ||
      !TakeChar(text, '-') || !TakeNumber(text, 2, time.day)) {
    return std::nullopt;
  }
  if (!text.empty() && (text.front() == ' ' || text.front() == 'T')) {
    text.remove_prefix(1);
    if (!TakeNumber(text, 2, time.hour) || !TakeChar(text, ':') ||
        !TakeNumber(text, 2, time.minute)) {
      return std::nullopt;
    }
    if (TakeChar(text, ':')) {
      if (!TakeNumber(text, 2, time.second)) return std::nullopt;
      if (TakeChar(text, '.')) {
        size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
          // Digits after the third are counted, to be removed below, but not added, so a long
          // fraction cannot overflow `millis`.
          if (digits < kMillisDigits) time.millis = time.millis * 10 + (text[digits] - '0');
          ++digits;
        }
        if (digits == 0) return std::nullopt;
        // Scales a short fraction to thousandths: "05" has given 5 after two digits, and one more
        // factor of 10 makes it 50.
        for (size_t d = digits; d < kMillisDigits; ++d) time.millis *= 10;
        text.remove_prefix(digits);
      }
    }
    if (!text.empty() && !TakeOffset(text)) return std::nullopt;
  }
  if (!text.empty()) return std::nullopt;
  // The month must be tested before DaysInMonth, which uses it as a table index; || stops at the
  // first failure.
  if (time.month < 1 || time.month > 12 || time.day < 1 ||
      time.day > DaysInMonth(time.year, time.month) || time.hour > 23 || time.minute > 59 ||
      time.second > 59) {
    return std::nullopt;
  }
  return time;
}

std::string StoredTimeText(std::string_view stored) {
  const std::optional<StoredTime> time = ParseStoredTime(stored);
  if (!time) return std::string(kZeroTimeText);
  char out[64];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", time->year, time->month,
                time->day, time->hour, time->minute, time->second);
  return out;
}

int64_t WallClockMillis(const StoredTime& time) {
  using namespace std::chrono;
  // Days before 1970 count as negative and the time of day is added to them: 1969-12-31
  // 23:59:59.999 gives -86400000 + 86399999 = -1.
  const sys_days date = year_month_day{year{time.year}, month{static_cast<unsigned>(time.month)},
                                      day{static_cast<unsigned>(time.day)}};
  const milliseconds since_epoch = date.time_since_epoch() + hours{time.hour} +
                                   minutes{time.minute} + seconds{time.second} +
                                   milliseconds{time.millis};
  return since_epoch.count();
}

}  // namespace logtime
