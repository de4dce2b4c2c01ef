// The program's stop codes and the ways the services end the program.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

// Why the program ends; the run-time error numbers are the codes below 0x800D. Error numbers
// also come from the Linux layer as plain numbers, so these are numbers under a name of their own.
namespace stop {
inline constexpr std::uint16_t kNormalEnd = 0;
inline constexpr std::uint16_t kIllegalFunctionCall = 5;
inline constexpr std::uint16_t kOverflow = 6;
inline constexpr std::uint16_t kDivisionByZero = 11;
inline constexpr std::uint16_t kOutOfStringSpace = 14;
inline constexpr std::uint16_t kDeviceTimeout = 24;
inline constexpr std::uint16_t kDeviceFault = 25;
inline constexpr std::uint16_t kOutOfPaper = 27;
inline constexpr std::uint16_t kDeviceIoError = 57;
inline constexpr std::uint16_t kDeviceUnavailable = 68;
inline constexpr std::uint16_t kPermissionDenied = 70;
inline constexpr std::uint16_t kDiskNotReady = 71;
inline constexpr std::uint16_t kDiskMediaError = 72;
inline constexpr std::uint16_t kBreak = 0x800D;
inline constexpr std::uint16_t kOldSystem = 0x9800;
}  // namespace stop

// The message of a stop code ("Illegal function call", "*Break*", ...); empty for 0.
std::string_view stopMessage(std::uint16_t code);

// Ends the program with the run-time error report for `errorNumber`, naming the place in the
// program's code that `returnAddress` points into. Does not return.
[[noreturn]] void runTimeError(int errorNumber, const void* returnAddress);

// The run-time error for the unmasked x87 exceptions `raised` (arithmetic::flag bits), taken in the
// x87's priority: an invalid operation or an overflow is stop::kOverflow, a division by zero
// stop::kDivisionByZero. 0 when `raised` holds none of the three.
int arithmeticError(std::uint8_t raised);

// Ends the program normally (stop code 0), writing nothing. Does not return.
[[noreturn]] void endProgram();

// Ends the program as `signal` would: the close-down without the closing notice, then death
// by the signal (SIGPIPE when the reader of standard output has gone). Does not return.
[[noreturn]] void stopBySignal(int signal);

// Who carries out the ends: set once by the program's start-up; none returns. Each is called
// with `context`.
struct ProgramStopHandlers {
  void (*runTimeError)(void* context, int errorNumber, const void* returnAddress) = nullptr;
  void (*endProgram)(void* context) = nullptr;
  void* context = nullptr;
  void (*stopBySignal)(void* context, int signal) = nullptr;
};
void setProgramStopHandlers(ProgramStopHandlers handlers);

}  // namespace console
