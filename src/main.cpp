// quotrun: tests, pass after pass, whether the machine's floating-point division is correct.
#include <cstdint>
#include <new>

#include "arithmetic/arithmetic.h"
#include "command_line.h"
#include "console/console.h"
#include "console/program_stop.h"
#include "divtest/pass_kernel.h"
#include "divtest/test_loop.h"
#include "platform/system.h"

extern char** environ;

namespace {

// The test on a software path, whose unmasked exceptions stop the program.
template <typename SoftPath>
void runOnSoftware(console::Console& con, divtest::TestState& state) {
  SoftPath arith({[](void* c, std::uint8_t exceptions) {
                    static_cast<console::Console*>(c)->runTimeError(
                        console::arithmeticError(exceptions), __builtin_return_address(0));
                  },
                  &con});
  divtest::runTest(con, arith, state);
}

// The test on the arithmetic path chosen at start-up: the one place where the choice is made.
void runOnChosenPath(console::Console& con, divtest::TestState& state) {
  switch (con.arithmeticMode()) {
    case arithmetic::ArithmeticMode::Software:
      runOnSoftware<arithmetic::SoftArithmetic>(con, state);
      return;
    case arithmetic::ArithmeticMode::FlawedDivider:
      runOnSoftware<arithmetic::FlawedSoftArithmetic>(con, state);
      return;
    default: {
      arithmetic::HardwareArithmetic arith;
      divtest::runTest(con, arith, state, divtest::HardwarePasses{});
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::openMissingStandardStreams();
  const CommandLine commandLine = handleCommandLine(argc, argv);
  if (commandLine.answered) return *commandLine.answered;
  console::Console& con =
      console::Console::start({.environment = environ, .flawedDivider = commandLine.flawedDivider});
  divtest::TestState state;
  try {
    runOnChosenPath(con, state);
  } catch (const std::bad_alloc&) {
    con.runTimeError(console::stop::kOutOfStringSpace, nullptr);
  }
  con.endProgram();
}
