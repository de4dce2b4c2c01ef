/*
 * Chooses the arithmetic from the first NO87 entry of a null-terminated environment list, or
 * without one from the divider flag alone, and can write the text that entry carried to a
 * descriptor as a line.
 */
#include "console/fp/arithmetic_mode.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace console::fp {

ArithmeticChoice chooseArithmetic(const char* const* environment, bool flawedDivider) {
  static constexpr char kName[] = "NO87=";
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, kName, sizeof kName - 1) != 0) continue;
    const char* value = *entry + (sizeof kName - 1);
    while (*value == ' ') ++value;
    // "NO87=  seen" gives the echo "seen"; an empty value still turns the hardware off, but echoes
    // nothing.
    return {flawedDivider ? ArithmeticMode::FlawedDivider : ArithmeticMode::Software, value};
  }
  return {flawedDivider ? ArithmeticMode::FlawedDivider : ArithmeticMode::Hardware, {}};
}

void echoChoice(const ArithmeticChoice& choice, int fd) {
  if (choice.echo.empty()) return;
  const std::string line = choice.echo + "\r\n";
  std::size_t done = 0;
  // A write may take only part of the line, so each pass resumes after the bytes already written.
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nothing to be done about a failed echo
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace console::fp
