// The x87 pass kernel: the test loop's passes on the x87 as one block of assembly
// (pass_kernel_*.S), beside runPasses (test_loop.h), which says what it computes and which it
// is held equal to, bit for bit, by its test.
//
// A kernel runs the passes of a stretch from the record and the two counters as stored: every
// pass the same six steps as runPass, in their order, each after its break check (one
// load-and-compare of the break check's request flag), the counters x87 additions stored into
// the record with their rounding, the product stored and compared with the dividend, the key
// poll once. It returns where the C++ loop would leave its hot path: a request at a break check
// (before it is taken), the redraw, a key poll that needs poll() itself, a mismatch, ESC. The
// driver below finishes that pass with the C++ steps and goes on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/keyboard.h"
#include "divtest/console_services.h"
#include "divtest/pass_kernel_frame.h"
#include "divtest/test_loop.h"

namespace divtest {

// What a kernel works on; the layout is pass_kernel_frame.h's.
struct PassKernelFrame {
  const double* operands;            // &dividend; the divisor follows
  double* counters;                  // &iterationCount; the product and refreshCounter follow
  const std::uint8_t* breakRequest;  // not 0 while a request waits for a break check
  console::Keyboard::Source::Positions keys;  // the key poll's, as the kernel's kind reads them
  double iterationStep;
  float refreshStep;
  float redrawThreshold;
};

static_assert(offsetof(PassKernelFrame, operands) == FRAME_OPERANDS);
static_assert(offsetof(PassKernelFrame, counters) == FRAME_COUNTERS);
static_assert(offsetof(PassKernelFrame, breakRequest) == FRAME_BREAK_REQUEST);
static_assert(offsetof(PassKernelFrame, keys) == FRAME_KEYS_FIRST);
static_assert(offsetof(PassKernelFrame, keys) +
                  offsetof(console::Keyboard::Source::BufferPositions, read) ==
              FRAME_KEYS_SECOND);
static_assert(offsetof(PassKernelFrame, keys) +
                  offsetof(console::Keyboard::Source::InputPositions, end) ==
              FRAME_KEYS_SECOND);
static_assert(offsetof(PassKernelFrame, iterationStep) == FRAME_ITERATION_STEP);
static_assert(offsetof(PassKernelFrame, refreshStep) == FRAME_REFRESH_STEP);
static_assert(offsetof(PassKernelFrame, redrawThreshold) == FRAME_REDRAW_THRESHOLD);
static_assert(offsetof(TestState, divisor) - offsetof(TestState, dividend) == OPERAND_DIVISOR);
static_assert(offsetof(TestState, product) - offsetof(TestState, iterationCount) ==
              COUNTER_PRODUCT);
static_assert(offsetof(TestState, refreshCounter) - offsetof(TestState, iterationCount) ==
              COUNTER_REFRESH_COUNTER);

// A kernel: it runs passes from `frame` and returns 1 to 6 or a KERNEL_EXIT_ code.
using PassKernel = int(const PassKernelFrame* frame);

extern "C" {
// The four kernels: going on from the counters as held (a stretch that is exact until the next
// redraw, PassValues::exactUntilRedraw) or from their stores read back; polling the keyboard
// buffer or redirected input.
PassKernel passKernelExactKeys;
PassKernel passKernelExactInput;
PassKernel passKernelReloadKeys;
PassKernel passKernelReloadInput;
// The kernels' code lies between these two.
extern const char passKernelBegin[];
extern const char passKernelEnd[];
}

// How the driver calls a kernel: directly. The kernel's test calls it through a check.
struct DirectKernelCall {
  static int call(PassKernel* kernel, const PassKernelFrame* frame) { return kernel(frame); }
};

// Runs passes on the x87 kernel until one ends the loop; what runPasses does on the x87 path.
template <KernelConsoleServices Console, class Arithmetic, class KernelCall = DirectKernelCall>
[[gnu::noinline]] Outcome runKernelPasses(Console& con, Arithmetic& arith, TestState& s) {
  const console::Keyboard::Source keys = con.keyboard.source();
  const PassKernelFrame frame{&s.dividend,    &s.iterationCount, con.breaks.requestFlag(), keys.at,
                              kIterationStep, kRefreshStep,      kRedrawThreshold};
  for (;;) {
    const bool exact = PassValues<Arithmetic>::of(arith, s).exactUntilRedraw(arith);
    const int exit =
        keys.fromBuffer
            ? KernelCall::call(exact ? passKernelExactKeys : passKernelReloadKeys, &frame)
            : KernelCall::call(exact ? passKernelExactInput : passKernelReloadInput, &frame);
    // The counters as the kernel left them, in the record.
    PassValues<Arithmetic> v = PassValues<Arithmetic>::of(arith, s);
    PassResult r = PassResult::Continue;
    switch (exit) {
      case KERNEL_EXIT_REDRAW: r = redrawPass(con, arith, s, v); break;
      case KERNEL_EXIT_POLL: r = pollKeys(con, PassResult::Continue); break;
      case KERNEL_EXIT_MISMATCH: return Outcome::Mismatch;
      case KERNEL_EXIT_CANCELLED: return Outcome::Cancelled;
      default:  // a request at the check of step `exit`: the rest of that pass in C++
        r = exact ? runPass<true>(con, arith, s, v, static_cast<Step>(exit))
                  : runPass<false>(con, arith, s, v, static_cast<Step>(exit));
    }
    if (r == PassResult::Mismatch) return Outcome::Mismatch;
    if (r == PassResult::Cancelled) return Outcome::Cancelled;
  }
}

// The passes on the x87 kernel, called through `KernelCall`.
template <class KernelCall = DirectKernelCall>
struct KernelPassesThrough {
  template <class Console, class Arithmetic>
  Outcome operator()(Console& con, Arithmetic& arith, TestState& s) const {
    return runKernelPasses<Console, Arithmetic, KernelCall>(con, arith, s);
  }
};
using KernelPasses = KernelPassesThrough<>;

// How the hardware path runs its passes: the one place where the kernel is chosen.
#if defined(__x86_64__) || defined(__i386__)
using HardwarePasses = KernelPasses;
#else
using HardwarePasses = ReferencePasses;
#endif

}  // namespace divtest
