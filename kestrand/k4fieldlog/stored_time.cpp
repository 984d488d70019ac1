/*
 * Turns a stored time text into fixed-width output by consuming it from the front. The small Take
 * helpers remove what they recognise from a shared string_view and report failure otherwise, so
 * the order of calls in StoredTimeText is the accepted grammar. Ranges are checked only after the
 * whole text has been consumed, and a failure at any step gives the zero time. For example,
 * "2026-12-17T10:11:12.345+02:00" comes out as "2026-12-17 10:11:12".
 */
#include "kestrand/k4fieldlog/stored_time.h"

#include <cstdio>

namespace k4fieldlog {
namespace {

// Consumes exactly `digits` decimal digits from the front of `text`.
bool TakeNumber(std::string_view& text, size_t digits, int& value) {
  // On failure `text` stays as it was, but `value` may already hold the digits read so far.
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
  // A mismatch consumes nothing, which lets the caller use this to probe for optional parts.
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// 2000 is a leap year, 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must be 1 to 12, since it indexes the table.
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

std::string StoredTimeText(std::string_view stored) {
  const std::string zero(kZeroTimeText);
  std::string_view text = stored;
  // A trailing "Z" marks UTC; the digits before it are printed as they are.
  if (text.ends_with('Z')) text.remove_suffix(1);
  // The time parts stay zero when the text has only a date, which then prints as midnight.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!TakeNumber(text, 4, year) || !TakeChar(text, '-') || !TakeNumber(text, 2, month) ||
      !TakeChar(text, '-') || !TakeNumber(text, 2, day)) {
    return zero;
  }
  if (!text.empty() && (text.front() == ' ' || text.front() == 'T')) {
    text.remove_prefix(1);
    if (!TakeNumber(text, 2, hour) || !TakeChar(text, ':') || !TakeNumber(text, 2, minute)) {
      return zero;
    }
    if (TakeChar(text, ':')) {
      if (!TakeNumber(text, 2, second)) return zero;
      if (TakeChar(text, '.')) {
        size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
        if (digits == 0) return zero;
        text.remove_prefix(digits);
      }
    }
    // An offset is accepted only after a time; straight after a date it is left over and rejected
    // below.
    if (!text.empty() && !TakeOffset(text)) return zero;
  }
  if (!text.empty()) return zero;
  // The month is tested first, and the short circuit keeps DaysInMonth from indexing outside its
  // table.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return zero;
  }
  char out[64];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                second);
  return out;
}

}  // namespace k4fieldlog
