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
// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that none of the
// program's own descriptors lands there. The first thing the program does.
void openMissingStandardStreams();

// The least stack the program runs on, in KiB: the terminal's description is looked up with
// large buffers on the stack, and each thread's stack is as large as the limit.
inline constexpr long kLeastStackKiB = 256;
// The process's soft stack limit in KiB; LONG_MAX when unlimited.
long stackLimitKiB();

// A version that every check passes.
SystemVersion reportedSystemVersion();

// The printer: QUOTRUN_PRINTER if set and not empty, made when missing as a shell's redirection
// would make it; else the device /dev/lp0, which is never made. A printer that takes no byte for
// QUOTRUN_PRINTER_TIMEOUT seconds (a decimal number above 0; else 30) has timed out.
struct PrinterSetting {
  std::string path;
  bool create = false;
  int timeoutMs = 30000;
};
PrinterSetting printerSetting();

// The place of `address` in the program's image: its offset from the image's start.
std::uintptr_t imageOffset(const void* address);

}  // namespace platform
