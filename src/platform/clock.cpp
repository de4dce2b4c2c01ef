#include "platform/clock.h"

#include <ctime>

namespace platform {

// 32-bit builds ask for the C library's 64-bit time calls (_TIME_BITS=64, CMakeLists.txt).
static_assert(sizeof(time_t) >= 8, "the clock is read in 64 bits on every build");

bool readSystemClock(timespec& now) { return clock_gettime(CLOCK_REALTIME, &now) == 0; }

LocalTime readLocalTimeFrom(ClockSource source) {
  thread_local LocalTime last;
  timespec now{};
  tm local{};
  if (source(now) && localtime_r(&now.tv_sec, &local) != nullptr) {
    last = LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min,         local.tm_sec,     now.tv_nsec};
  }
  return last;
}

LocalTime readLocalTime() { return readLocalTimeFrom(&readSystemClock); }

}  // namespace platform
