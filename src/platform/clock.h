// The system clock as the program reads it: the local date and time of day (TZ respected).
#pragma once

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

// Reads the local time afresh from the system clock.
LocalTime readLocalTime();

}  // namespace platform
