#include "console/program_stop.h"

#include "arithmetic/ext80.h"

namespace console {

std::string_view stopMessage(std::uint16_t code) {
  switch (code) {
    case stop::kIllegalFunctionCall: return "Illegal function call";
    case stop::kOverflow: return "Overflow";
    case stop::kDivisionByZero: return "Division by zero";
    case stop::kOutOfStringSpace: return "Out of string space";
    case stop::kDeviceTimeout: return "Device timeout";
    case stop::kDeviceFault: return "Device fault";
    case stop::kOutOfPaper: return "Out of paper";
    case stop::kDeviceIoError: return "Device I/O error";
    case stop::kDeviceUnavailable: return "Device unavailable";
    case stop::kPermissionDenied: return "Permission denied";
    case stop::kDiskNotReady: return "Disk not ready";
    case stop::kDiskMediaError: return "Disk-media error";
    case stop::kBreak: return "*Break*";
    case stop::kOldSystem: return "Requires DOS 2.10 or later";
    default: return "";
  }
}

int arithmeticError(std::uint8_t raised) {
  if (raised & arithmetic::flag::kInvalid) return stop::kOverflow;
  if (raised & arithmetic::flag::kZeroDivide) return stop::kDivisionByZero;
  if (raised & arithmetic::flag::kOverflow) return stop::kOverflow;
  return 0;
}

}  // namespace console
