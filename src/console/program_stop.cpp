#include "console/program_stop.h"

#include <atomic>
#include <cstdlib>

namespace console {
namespace {
std::atomic<void (*)(int, const void*)> errorHandler{nullptr};
std::atomic<void (*)()> endHandler{nullptr};
}

std::string_view stopMessage(std::uint16_t code) {
  switch (code) {
    case kIllegalFunctionCall: return "Illegal function call";
    case kOverflow: return "Overflow";
    case kDivisionByZero: return "Division by zero";
    case kOutOfStringSpace: return "Out of string space";
    case kDeviceTimeout: return "Device timeout";
    case kDeviceFault: return "Device fault";
    case kOutOfPaper: return "Out of paper";
    case kDeviceIoError: return "Device I/O error";
    case kDeviceUnavailable: return "Device unavailable";
    case kPermissionDenied: return "Permission denied";
    case kDiskNotReady: return "Disk not ready";
    case kDiskMediaError: return "Disk-media error";
    case kBreak: return "*Break*";
    case kOldSystem: return "Requires DOS 2.10 or later";
    default: return "";
  }
}

void setProgramStopHandlers(ProgramStopHandlers handlers) {
  errorHandler.store(handlers.runTimeError);
  endHandler.store(handlers.endProgram);
}

void runTimeError(int errorNumber, const void* returnAddress) {
  if (auto h = errorHandler.load()) h(errorNumber, returnAddress);
  std::abort();  // a handler never returns; without one there is nobody to report to
}

void endProgram() {
  if (auto h = endHandler.load()) h();
  std::exit(0);
}

}  // namespace console
