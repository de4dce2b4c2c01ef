// What the division test needs from the console: the services its steps call. The program's
// console has them, and so has the stand-in that divtest's tests and the benchmark run it on.
#pragma once

#include <concepts>
#include <cstdint>

#include "arithmetic/arithmetic.h"
#include "base/text.h"
#include "console/key_text.h"
#include "console/keyboard.h"

namespace divtest {

template <class C>
concept ConsoleServices = requires(C& con, const base::Text& text, std::int16_t n, int status,
                                   arithmetic::HardwareArithmetic& arith) {
  con.checkBreak();
  con.endProgram(status);
  con.screen.beginUpdate();
  con.screen.endUpdate();
  con.screen.clear();
  con.screen.setColor(n, n);
  con.screen.locate(n, n);
  con.screen.print(text);
  con.screen.write(text);
  con.screen.newLine();
  { con.clock.timeString() } -> std::same_as<base::Text>;
  { con.clock.dateString() } -> std::same_as<base::Text>;
  { con.random.next(arith) } -> std::same_as<float>;
  { con.keyboard.poll() } -> std::same_as<console::KeyText>;
};

// The x87 kernel also reads two things in place: the break check's request flag and where the
// key poll looks.
template <class C>
concept KernelConsoleServices = ConsoleServices<C> && requires(C& con) {
  { con.breaks.requestFlag() } -> std::same_as<const std::uint8_t*>;
  { con.keyboard.source() } -> std::same_as<console::Keyboard::Source>;
};

}  // namespace divtest
