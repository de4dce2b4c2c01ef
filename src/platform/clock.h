// The system clock as the program reads it: the local date and time of day (TZ respected).
#pragma once

#include <ctime>

namespace platform {

struct LocalTime {
  int year = 1980;
  int month = 1;   // 1-12
  int day = 1;     // 1-31
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-60 (a leap second shows as 60)
  long nanosecond = 0;
};

// One reading of the real-time clock into `now`; false when the clock could not be read.
using ClockSource = bool (*)(timespec& now);
// The system's real-time clock, in 64 bits on every build (past 2038 on 32-bit x86 too).
bool readSystemClock(timespec& now);

// Reads the local time afresh from the system clock.
LocalTime readLocalTime();
// Reads the local time from the source. When the clock cannot be read, or its reading has no
// local date, the reading this thread was last given stands (the panel's clock stops rather than
// jumping to a wrong date), or 01-01-1980 00:00:00 before any.
LocalTime readLocalTimeFrom(ClockSource source);

}  // namespace platform
