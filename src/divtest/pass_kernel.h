// The x87 pass kernel: the test loop's passes on the x87 as one block of assembly
// (pass_kernel_*.S), beside runPasses (test_loop.h), which says what it computes and which it
// is held equal to, bit for bit, by its test.
//
// A kernel runs the passes of a stretch from the record: every pass the same six steps as
// runPass, in their order, each after its break check (one load-and-compare of the break check's
// request flag), the pass count as an integer in a register and stored into the record every
// pass, the product stored and compared with the dividend, the key poll once. In an exact stretch
// the refresh counter runs with the count and is stored at every exit; in the others it is
// added on the x87 and stored every pass. It returns where the C++ loop would leave its hot path:
// a request at a break check (before it is taken), the redraw, the stretch's end (the pass
// limit), a key poll that needs poll() itself, a mismatch, ESC. The driver below finishes that
// pass with the C++ steps and goes on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/keyboard.h"
#include "divtest/console_services.h"
#include "divtest/pass_kernel_frame.h"
#include "divtest/test_loop.h"

namespace divtest {

// What a kernel works on; the layout is pass_kernel_frame.h's. The driver fills in the stretch's
// bounds for each call.
struct PassKernelFrame {
  const double* operands;            // &dividend; the divisor follows
  std::uint64_t* counters;           // &iterationCount; the product and refreshCounter follow
  const std::uint8_t* breakRequest;  // not 0 while a request waits for a break check
  console::Keyboard::Source::Positions keys;  // the key poll's, as the kernel's kind reads them
  // The count (on 32-bit x86 its low word) whose pass leaves at step 5: the redraw's, the pass
  // limit's, that of the poll that must read ESC or finds no byte, or one the driver chose.
  std::uintptr_t stretchEnd = 0;
  std::uintptr_t inputBase = 0;    // redirected input: the next byte's address less the count
  std::uintptr_t refreshBase = 0;  // an exact stretch: the refresh counter less the count
  float refreshStep = kRefreshStep;
  float redrawThreshold = kRedrawThreshold;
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
static_assert(offsetof(PassKernelFrame, stretchEnd) == FRAME_STRETCH_END);
static_assert(offsetof(PassKernelFrame, inputBase) == FRAME_INPUT_BASE);
static_assert(offsetof(PassKernelFrame, refreshBase) == FRAME_REFRESH_BASE);
static_assert(offsetof(PassKernelFrame, refreshStep) == FRAME_REFRESH_STEP);
static_assert(offsetof(PassKernelFrame, redrawThreshold) == FRAME_REDRAW_THRESHOLD);
static_assert(offsetof(TestState, divisor) - offsetof(TestState, dividend) == OPERAND_DIVISOR);
static_assert(offsetof(TestState, product) - offsetof(TestState, iterationCount) ==
              COUNTER_PRODUCT);
static_assert(offsetof(TestState, refreshCounter) - offsetof(TestState, iterationCount) ==
              COUNTER_REFRESH_COUNTER);
static_assert(KERNEL_REDRAW_PASSES == kRedrawPasses);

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

// One call of a kernel and the rest of the pass it leaves in: the passes of the stretch from the
// record `s`, as runStretch<kExact> runs them.
template <bool kExact, class KernelCall, class Console, class Arithmetic>
PassResult runKernelStretch(Console& con, Arithmetic& arith, TestState& s, PassKernelFrame& frame,
                            bool fromBuffer, std::uint64_t passLimit) {
  using Values = PassValues<Arithmetic, kExact>;
  constexpr bool kLowWord = sizeof(std::uintptr_t) < sizeof(std::uint64_t);
  const std::uint64_t count = s.iterationCount;
  // On 32-bit x86 the kernel counts in the count's low word: the pass that carries into the
  // high word is the C++ loop's.
  if (kLowWord && static_cast<std::uint32_t>(count) == 0xFFFFFFFF) {
    Values v = Values::of(arith, s, passLimit);
    return runPass<kExact>(con, arith, s, v);
  }
  const Values start = Values::of(arith, s, passLimit);
  std::uint64_t end = start.stretchEnd;
  if (kLowWord) end = std::min<std::uint64_t>(end, count | 0xFFFFFFFF);
  if (!fromBuffer) {
    // The input's bytes are the keys of the passes to come, one a pass, the kernel counting
    // them: up to the first ESC among those this stretch can take, or the end of the bytes read.
    // The pass whose poll reads the ESC or finds none ends the stretch, and the poll is poll()'s.
    const std::uint8_t* next = *frame.keys.input.next;
    const std::size_t left = static_cast<std::size_t>(*frame.keys.input.end - next);
    const std::size_t scanned =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, end - count));
    const void* escape = scanned != 0 ? std::memchr(next, 27, scanned) : nullptr;
    const std::uint64_t polls =
        escape != nullptr ? static_cast<const std::uint8_t*>(escape) - next + 1 : scanned + 1;
    end = std::min(end, count + polls);
    frame.inputBase = reinterpret_cast<std::uintptr_t>(next) - static_cast<std::uintptr_t>(count);
  }
  frame.stretchEnd = static_cast<std::uintptr_t>(end);
  if constexpr (kExact)
    frame.refreshBase = static_cast<std::uintptr_t>(start.refreshCounter - count);
  PassKernel* const kernel = kExact ? (fromBuffer ? passKernelExactKeys : passKernelExactInput)
                                    : (fromBuffer ? passKernelReloadKeys : passKernelReloadInput);
  const int exit = KernelCall::call(kernel, &frame);
  // The counters as the kernel left them, in the record.
  switch (exit) {
    case KERNEL_EXIT_REDRAW: return redrawPass(con, arith, s);
    case KERNEL_EXIT_POLL: return pollKeys(con, PassResult::Continue);
    case KERNEL_EXIT_MISMATCH: return PassResult::Mismatch;
    default: {  // a request at the check of step `exit`, or the stretch's end (6): the rest of
                // that pass in C++
      const auto from = static_cast<Step>(exit);
      Values v = Values::of(arith, s, passLimit, from);
      return runPass<kExact>(con, arith, s, v, from);
    }
  }
}

// Runs passes on the x87 kernel until one ends the loop or the count reaches `passLimit`; what
// runPasses does on the x87 path.
template <KernelConsoleServices Console, class Arithmetic, class KernelCall = DirectKernelCall>
[[gnu::noinline]] Outcome runKernelPasses(Console& con, Arithmetic& arith, TestState& s,
                                          std::uint64_t passLimit = kNoPassLimit) {
  const console::Keyboard::Source keys = con.keyboard.source();
  PassKernelFrame frame{&s.dividend, &s.iterationCount, con.breaks.requestFlag(), keys.at};
  for (;;) {
    if (s.iterationCount >= passLimit) return Outcome::PassLimit;
    const PassResult r =
        exactUntilRedraw(arith, s)
            ? runKernelStretch<true, KernelCall>(con, arith, s, frame, keys.fromBuffer, passLimit)
            : runKernelStretch<false, KernelCall>(con, arith, s, frame, keys.fromBuffer, passLimit);
    if (r == PassResult::Mismatch) return Outcome::Mismatch;
    if (r == PassResult::Cancelled) return Outcome::Cancelled;
  }
}

// The passes on the x87 kernel, called through `KernelCall`.
template <class KernelCall = DirectKernelCall>
struct KernelPassesThrough {
  template <class Console, class Arithmetic>
  Outcome operator()(Console& con, Arithmetic& arith, TestState& s,
                     std::uint64_t passLimit = kNoPassLimit) const {
    return runKernelPasses<Console, Arithmetic, KernelCall>(con, arith, s, passLimit);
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
