// The measurements made inside the benchmark's own process: the divider's limit, the program's
// own passes on both arithmetic paths, and the software path's single operations.
#pragma once

#include <chrono>

namespace bench {

// The divider's own limit: nanoseconds per pass of the bare x87 sequence of one pass (load the
// dividend, divide by the divisor from memory, multiply by it, store), eight independent passes
// an iteration of the loop and no compare, so that nothing but the divider's throughput bounds
// it. The run's control word, as the program's passes have it.
double limitNanoseconds(long passes);

// The same sequence and its compare, one pass an iteration of a loop of its own: two taken
// branches a pass, so a little slower than the limit.
double limitLoopNanoseconds(long iterations);

// The arithmetic path a pass runs on.
enum class Path {
  Kernel,    // the x87 pass kernel, as the program runs it
  Hardware,  // the x87's own instructions through the C++ loop, runPasses
  Software,  // the emulation
};

// Where the key poll of a pass reads.
enum class Input {
  Console,     // the keyboard buffer, with no key waiting
  Redirected,  // standard input redirected: one byte a poll, zero bytes; their end ends the run
};

struct PassRun {
  double nanosecondsPerPass = 0;
  double passes = 0;
  double instructionsPerPass = 0;  // 0 where the processor's counter is not available
};

// The program's own test loop (divtest::runPasses) on `path` with a console of the real
// keyboard, break check, screen, clock and random source, for about `duration`: then an ESC
// arrives in the keyboard buffer (or the redirected input ends) and ends it. Redraws every 25,000
// passes included.
PassRun measurePasses(Path path, std::chrono::milliseconds duration, Input input = Input::Console);

// The software path's operations, with the operands of a pass.
enum class SoftOperation {
  Add,           // iterationCount + 1.0 (double operand)
  Multiply,      // quotient * divisor (double operand)
  Divide,        // dividend / divisor (double operand)
  FlawedDivide,  // the same by the flawed divider's model (soft::flawedDiv)
  StoreDouble,   // the product rounded to double
  Compare,       // product against dividend
  Count
};

// Its name as the report prints it.
const char* nameOf(SoftOperation op);
// Nanoseconds per call of `op` through arithmetic::SoftArithmetic (FlawedSoftArithmetic for
// FlawedDivide), over `calls` calls.
double softOperationNanoseconds(SoftOperation op, long calls);

}  // namespace bench
