/*
 * Splits one realtime clock reading into local calendar fields plus nanoseconds.
 */
#include "platform/clock.h"

#include <ctime>

namespace platform {

LocalTime readLocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // tm counts years from 1900 and months from 0: 124 and 0 give 2024 and 1.
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min,         local.tm_sec,     now.tv_nsec};
}

}  // namespace platform
