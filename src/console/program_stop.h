// The program's stop codes and their messages.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/device_fault.h"

namespace console {

// Why the program ends; the run-time error numbers are the codes below 0x800D.
namespace stop {
// The stop code of a device fault: its run-time error number.
constexpr std::uint16_t code(platform::DeviceFault fault) {
  return static_cast<std::uint16_t>(platform::errorNumberOf(fault));
}
inline constexpr std::uint16_t kNormalEnd = 0;
inline constexpr std::uint16_t kIllegalFunctionCall = 5;
inline constexpr std::uint16_t kOverflow = 6;
inline constexpr std::uint16_t kDivisionByZero = 11;
inline constexpr std::uint16_t kOutOfStringSpace = 14;
// The device faults, as the Linux layer names them.
inline constexpr std::uint16_t kDeviceTimeout = code(platform::DeviceFault::Timeout);
inline constexpr std::uint16_t kDeviceFault = code(platform::DeviceFault::Fault);
inline constexpr std::uint16_t kOutOfPaper = code(platform::DeviceFault::OutOfPaper);
inline constexpr std::uint16_t kDeviceIoError = code(platform::DeviceFault::IoError);
inline constexpr std::uint16_t kDeviceUnavailable = code(platform::DeviceFault::Unavailable);
inline constexpr std::uint16_t kPermissionDenied = code(platform::DeviceFault::PermissionDenied);
inline constexpr std::uint16_t kDiskNotReady = 71;
inline constexpr std::uint16_t kDiskMediaError = 72;
inline constexpr std::uint16_t kBreak = 0x800D;
inline constexpr std::uint16_t kOldSystem = 0x9800;
}  // namespace stop

// The message of a stop code ("Illegal function call", "*Break*", ...); empty for 0.
std::string_view stopMessage(std::uint16_t code);

// The run-time error for the unmasked x87 exceptions `raised` (arithmetic::flag bits), taken in the
// x87's priority: an invalid operation or an overflow is stop::kOverflow, a division by zero
// stop::kDivisionByZero. 0 when `raised` holds none of the three.
int arithmeticError(std::uint8_t raised);

}  // namespace console
