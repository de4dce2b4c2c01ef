// The start-up choice between the hardware and the software arithmetic path.
#pragma once

#include <cstdint>
#include <string>

namespace arithmetic {

// Which path carries out the program's real arithmetic.
enum class ArithmeticMode : std::uint8_t {
  None = 0,       // not chosen yet
  Hardware,       // the processor's floating-point unit (the x87 on x86)
  Software,       // the emulation of the x87 (NO87 set)
  FlawedDivider,  // the emulation with the first Pentiums' flawed divider (--flawed-divider)
};

// The choice made at start-up and the text to echo for it.
struct ArithmeticChoice {
  ArithmeticMode mode = ArithmeticMode::None;
  std::string echo;  // NO87's value without its leading blanks; empty when nothing is echoed
};

// The choice for the environment `environment` (a null-terminated array of "NAME=value" entries,
// or null): software when an entry begins with exactly "NO87=" (the first such entry gives the
// echo), else hardware, a floating-point unit being always present. With `flawedDivider` (asked
// for on the command line) the emulation with the flawed divider, NO87 or not; NO87 still gives
// the echo.
ArithmeticChoice chooseArithmetic(const char* const* environment, bool flawedDivider = false);

// What the start-up writes to standard output for the choice: the echo text and CR LF, or
// nothing when the text is empty.
std::string echoLine(const ArithmeticChoice& choice);

}  // namespace arithmetic
