// How a write to a device failed. Each fault is numbered as the run-time error it is, so that the
// console's stop code of the same name is the same number.
#pragma once

#include <cstdint>

namespace platform {

enum class DeviceFault : std::int16_t {
  None = 0,
  ReaderGone = -1,   // standard output's reader has gone (EPIPE): no run-time error, a filter's end
  Timeout = 24,      // "Device timeout": no byte went for the idle timeout (EAGAIN, EBUSY)
  Fault = 25,        // "Device fault" (EIO)
  OutOfPaper = 27,   // "Out of paper" (ENOSPC, EDQUOT, EFBIG)
  IoError = 57,      // "Device I/O error": any other failure
  Unavailable = 68,  // "Device unavailable" (ENOENT, ENODEV, ENXIO)
  PermissionDenied = 70,  // "Permission denied" (EACCES, EPERM, EROFS)
};

// The run-time error number of `fault`.
constexpr int errorNumberOf(DeviceFault fault) { return static_cast<int>(fault); }

}  // namespace platform
