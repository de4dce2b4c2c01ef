// quotrun: tests, pass after pass, whether the machine's floating-point division is correct.
#include <unistd.h>

#include <cstdint>
#include <new>

#include "command_line.h"
#include "console/console.h"
#include "console/fp/arithmetic.h"
#include "console/program_stop.h"
#include "divtest/main_program.h"

extern char** environ;

namespace {

// The test on the arithmetic path chosen at start-up: the one place where the choice is made.
void runOnChosenPath(console::Console& con, divtest::TestState& state) {
  if (con.arithmeticMode() == console::fp::ArithmeticMode::Software) {
    console::fp::SoftArithmetic arith([](std::uint8_t exceptions) {
      console::runTimeError(console::arithmeticError(exceptions), __builtin_return_address(0));
    });
    divtest::runTest(con, arith, state);
  } else {
    console::fp::HardwareArithmetic arith;
    divtest::runTest(con, arith, state);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = handleCommandLine(argc, argv)) return *status;
  console::Console& con = console::Console::start({environ});
  divtest::TestState state;
  try {
    runOnChosenPath(con, state);
  } catch (const std::bad_alloc&) {
    con.runTimeError(console::stop::kOutOfStringSpace, nullptr);
  }
  con.endProgram();
}
