#include "console/clock_strings.h"

#include <algorithm>

namespace console {
namespace {

void appendTwoDigits(base::Text& out, int value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

base::Text Clock::formatTime(const platform::LocalTime& t) {
  int hour = t.hour;
  int minute = t.minute;
  int second = std::min(t.second, 59);  // a leap second is shown as the last second of its minute
  if (t.nanosecond >= 500'000'000) {
    if (++second == 60) {
      second = 0;
      if (++minute == 60) {
        minute = 0;
        ++hour;
      }
    }
  }
  base::Text out;
  out.reserve(8);
  appendTwoDigits(out, hour);
  out += ':';
  appendTwoDigits(out, minute);
  out += ':';
  appendTwoDigits(out, second);
  return out;
}

base::Text Clock::formatDate(const platform::LocalTime& t) {
  base::Text out;
  out.reserve(10);
  appendTwoDigits(out, t.month);
  out += '-';
  appendTwoDigits(out, t.day);
  out += '-';
  const int year = std::clamp(t.year, 0, 9999);
  appendTwoDigits(out, year / 100);
  appendTwoDigits(out, year % 100);
  return out;
}

}  // namespace console
