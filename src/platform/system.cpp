#include "platform/system.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>

namespace platform {

SystemVersion reportedSystemVersion() { return SystemVersion{7, 10}; }

std::string printerPath() {
  const char* path = std::getenv("QUOTRUN_PRINTER");
  return path && *path ? path : "/dev/lp0";
}

std::uintptr_t imageOffset(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return 0;
  return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

}  // namespace platform
