#include "platform/system.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace platform {

void openMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor, which is `fd` itself: those below it are open.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) close(opened);
  }
}

SystemVersion reportedSystemVersion() { return SystemVersion{7, 10}; }

PrinterSetting printerSetting() {
  static constexpr char kDevice[] = "/dev/lp0";
  const char* path = std::getenv("QUOTRUN_PRINTER");
  if (path == nullptr || *path == '\0') return {kDevice, false};
  return {path, std::string_view(path) != kDevice};
}

std::uintptr_t imageOffset(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return 0;
  return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

}  // namespace platform
