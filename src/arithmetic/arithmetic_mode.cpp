#include "arithmetic/arithmetic_mode.h"

#include <cstring>

namespace arithmetic {

ArithmeticChoice chooseArithmetic(const char* const* environment, bool flawedDivider) {
  static constexpr char kName[] = "NO87=";
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    // The length leaves out kName's terminator, so five characters are compared and whatever
    // follows the equals sign is accepted.
    if (std::strncmp(*entry, kName, sizeof kName - 1) != 0) continue;
    const char* value = *entry + (sizeof kName - 1);
    while (*value == ' ') ++value;
    return {flawedDivider ? ArithmeticMode::FlawedDivider : ArithmeticMode::Software, value};
  }
  return {flawedDivider ? ArithmeticMode::FlawedDivider : ArithmeticMode::Hardware, {}};
}

std::string echoLine(const ArithmeticChoice& choice) {
  return choice.echo.empty() ? std::string() : choice.echo + "\r\n";
}

}  // namespace arithmetic
