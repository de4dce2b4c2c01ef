/*
 * Answers separate questions about the process and its surroundings from kernel calls, the
 * environment and the dynamic loader. The functions share no state, and each one turns missing or
 * unusable input into a fallback value instead of reporting an error.
 */
#include "platform/system.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace platform {

void openMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Only EBADF means closed; a descriptor that fails otherwise is left alone.
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor, which is `fd` itself: those below it are open.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // Reached when a lower descriptor stayed closed: if 0 could not be opened, the open for 1 may
    // land on 0, with the wrong access mode.
    if (opened != fd && opened >= 0) close(opened);
  }
}

long stackLimitKiB() {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur / 1024 > static_cast<rlim_t>(LONG_MAX))
    return LONG_MAX;
  return static_cast<long>(limit.rlim_cur / 1024);
}

SystemVersion reportedSystemVersion() { return SystemVersion{7, 10}; }

PrinterSetting printerSetting() {
  static constexpr char kDevice[] = "/dev/lp0";
  static constexpr double kLongestTimeoutSeconds = 24 * 3600;
  PrinterSetting setting{kDevice, false};
  if (const char* path = std::getenv("QUOTRUN_PRINTER"); path != nullptr && *path != '\0')
    setting = {path, std::string_view(path) != kDevice};
  if (const char* timeout = std::getenv("QUOTRUN_PRINTER_TIMEOUT"); timeout != nullptr) {
    char* end = nullptr;
    const double seconds = std::strtod(timeout, &end);
    // The whole text must be a number: "5s" stops at the s, and NaN fails both comparisons. 0.0001
    // s truncates to 0 ms and is raised to 1; the longest, 86,400,000 ms, fits an int.
    if (end != timeout && *end == '\0' && seconds > 0 && seconds <= kLongestTimeoutSeconds)
      setting.timeoutMs = std::max(1, static_cast<int>(seconds * 1000));
  }
  return setting;
}

std::uintptr_t imageOffset(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return 0;
  return reinterpret_cast<std::uintptr_t>(address) -
         reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

}  // namespace platform
