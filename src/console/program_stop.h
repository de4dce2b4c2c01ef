// The program's stop codes and the ways the services end the program.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

// Why the program ends; the run-time error numbers are the codes below 0x800D.
enum StopCode : std::uint16_t {
  kNormalEnd = 0,
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kDivisionByZero = 11,
  kOutOfStringSpace = 14,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kDeviceIoError = 57,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kBreak = 0x800D,
  kOldSystem = 0x9800,
};

// The message of a stop code ("Illegal function call", "*Break*", ...); empty for 0.
std::string_view stopMessage(std::uint16_t code);

// Ends the program with the run-time error report for `errorNumber`, naming the place in the
// program's code that `returnAddress` points into. Does not return.
[[noreturn]] void runTimeError(int errorNumber, const void* returnAddress);

// Ends the program normally (stop code 0), writing nothing. Does not return.
[[noreturn]] void endProgram();

// Who carries out the two ends: set once by the program's start-up; neither returns.
struct ProgramStopHandlers {
  void (*runTimeError)(int errorNumber, const void* returnAddress) = nullptr;
  void (*endProgram)() = nullptr;
};
void setProgramStopHandlers(ProgramStopHandlers handlers);

}  // namespace console
