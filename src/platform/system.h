// What the Linux layer reports of the system to the run-time support.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The operating-system version the start-up checks, in the PC's numbering (major.minor).
struct SystemVersion {
  int major = 0;
  int minor = 0;
};
// A version that every check passes.
SystemVersion reportedSystemVersion();

// The printer device: QUOTRUN_PRINTER if set and not empty, else /dev/lp0.
std::string printerPath();

// The place of `address` in the program's image: its offset from the image's start.
std::uintptr_t imageOffset(const void* address);

}  // namespace platform
