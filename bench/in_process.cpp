#include "in_process.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "arithmetic/arithmetic.h"
#include "console/program_stop.h"
#include "divtest/pass_kernel.h"
#include "divtest/test_loop.h"
#include "measure.h"
#include "support/divtest/fake_console.h"
#include "terminal/keyboard_buffer.h"

namespace bench {
namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "quotrun_bench: %s\n", what);
  std::abort();
}

// The program's console as the binary has it on a terminal, without the terminal: the real key
// poll on an empty keyboard buffer or on redirected input, the real break check with nothing
// pending, a real screen on display memory, the clock and the random source.
using BenchConsole = divtest::testing::FakeConsole<>;

// The compiler forgets what it knew of the operands: they might have changed.
void launder(arithmetic::soft::Unpacked& a, double& b) {
  std::uint64_t significand = a.significand;
  std::int32_t exponent = a.exponent;
  std::uint32_t sign = a.sign;
  asm volatile("" : "+r"(significand), "+r"(exponent), "+r"(sign), "+x"(b));
  a = {significand, exponent, (sign & 1) != 0};
}
// Keeps the compiler from dropping a result.
void consume(const arithmetic::soft::Unpacked& z) {
  asm volatile("" : : "r"(z.significand), "r"(z.exponent), "r"(z.sign));
}
void consume(double z) { asm volatile("" : : "x"(z)); }
void consume(int z) { asm volatile("" : : "r"(z)); }

template <class Arithmetic, class Passes = divtest::ReferencePasses>
PassRun timedPasses(Arithmetic& arith, std::chrono::milliseconds duration, int inputFd,
                    Passes passes = {}) {
  auto con = std::make_unique<BenchConsole>(divtest::testing::FakeConsoleSetup{.inputFd = inputFd});
  auto state = std::make_unique<divtest::TestState>();
  divtest::startTest(*con, arith, *state);
  const bool redirected = inputFd >= 0;
  std::thread typist;
  if (!redirected) {
    typist = std::thread([&con, duration] {
      std::this_thread::sleep_for(duration);
      con->keys.push(terminal::KeyWord{27, 1});  // ESC
    });
  }
  const InstructionCounter instructions;
  const long long instructionsBefore = instructions.count();
  const Stopwatch watch;
  divtest::Outcome outcome = divtest::Outcome::Cancelled;
  try {
    outcome = passes(*con, arith, *state);
  } catch (const divtest::testing::ProgramEnded&) {
    // the end of redirected input, which ends a run here instead of the program
  }
  const double elapsed = watch.nanoseconds();
  const auto retired = static_cast<double>(instructions.count() - instructionsBefore);
  if (typist.joinable()) typist.join();
  if (outcome != divtest::Outcome::Cancelled) fail("the divider failed the test");
  const auto count = static_cast<double>(state->iterationCount);
  return {elapsed / count, count, retired / count};
}

void trapToAbort(void*, std::uint8_t) { fail("arithmetic trap"); }

}  // namespace

double limitNanoseconds(long passes) {
  struct {
    double dividend = divtest::kDividend;
    double divisor = divtest::kDivisor;
  } record;
  asm volatile("" : "+m"(record));  // the operands are not known to the compiler
  double products[8];
  const std::uint16_t saved = arithmetic::X87Arithmetic::start();
  const long iterations = passes / 8;
  const Stopwatch watch;
  for (long i = 0; i < iterations; ++i) {
#define BENCH_PASS(n) "fldl %[x]\n\tfdivl %[y]\n\tfmull %[y]\n\tfstpl %[p" #n "]\n\t"
    asm volatile(BENCH_PASS(0) BENCH_PASS(1) BENCH_PASS(2) BENCH_PASS(3) BENCH_PASS(4) BENCH_PASS(5)
                     BENCH_PASS(6) BENCH_PASS(7)
                 : [p0] "=m"(products[0]), [p1] "=m"(products[1]), [p2] "=m"(products[2]),
                   [p3] "=m"(products[3]), [p4] "=m"(products[4]), [p5] "=m"(products[5]),
                   [p6] "=m"(products[6]), [p7] "=m"(products[7])
                 : [x] "m"(record.dividend), [y] "m"(record.divisor)
                 : "st");
#undef BENCH_PASS
  }
  const double elapsed = watch.nanoseconds();
  arithmetic::X87Arithmetic::stop(saved);
  for (const double p : products)
    if (p != record.dividend) fail("the divider failed the test");
  return elapsed / static_cast<double>(iterations * 8);
}

double limitLoopNanoseconds(long iterations) {
  struct {
    double dividend = divtest::kDividend;
    double divisor = divtest::kDivisor;
  } record;
  asm volatile("" : "+m"(record));  // the operands are not known to the compiler
  long mismatches = 0;
  const std::uint16_t saved = arithmetic::X87Arithmetic::start();
  const Stopwatch watch;
  for (long i = 0; i < iterations; ++i) {
    double product;
    asm volatile("fldl %[x]\n\tfdivl %[y]\n\tfmull %[y]\n\tfstpl %[p]"
                 : [p] "=m"(product)
                 : [x] "m"(record.dividend), [y] "m"(record.divisor)
                 : "st");
    if (product != record.dividend) ++mismatches;
  }
  const double elapsed = watch.nanoseconds();
  arithmetic::X87Arithmetic::stop(saved);
  if (mismatches != 0) fail("the divider failed the test");
  return elapsed / static_cast<double>(iterations);
}

PassRun measurePasses(Path path, std::chrono::milliseconds duration, Input input) {
  std::optional<divtest::testing::InputBytes> bytes;
  if (input == Input::Redirected) {
    // Zero bytes, about as many as the passes of `duration`; their end ends the run.
    bytes.emplace(
        divtest::testing::InputBytes::zeros(static_cast<off_t>(duration.count()) * 200'000));
  }
  const int inputFd = bytes ? bytes->fd() : -1;
  PassRun run;
  if (path == Path::Software) {
    arithmetic::SoftArithmetic arith({trapToAbort});
    run = timedPasses(arith, duration, inputFd);
  } else if (path == Path::Kernel) {
    arithmetic::X87Arithmetic arith;
    run = timedPasses(arith, duration, inputFd, divtest::KernelPasses{});
  } else {
    arithmetic::HardwareArithmetic arith;
    run = timedPasses(arith, duration, inputFd);
  }
  return run;
}

const char* nameOf(SoftOperation op) {
  switch (op) {
    case SoftOperation::Add: return "add (double operand)";
    case SoftOperation::Multiply: return "multiply (double operand)";
    case SoftOperation::Divide: return "divide (double operand)";
    case SoftOperation::FlawedDivide: return "divide by the flawed divider's model";
    case SoftOperation::StoreDouble: return "store to double";
    case SoftOperation::Compare: return "compare";
    case SoftOperation::Count: break;
  }
  return "?";
}

double softOperationNanoseconds(SoftOperation op, long calls) {
  using Real = arithmetic::SoftArithmetic::Real;
  arithmetic::SoftArithmetic arith({trapToAbort});
  arithmetic::FlawedSoftArithmetic flawed({trapToAbort});
  double dividendValue = divtest::kDividend;
  double divisor = divtest::kDivisor;
  double countValue = 123456789;
  double one = 1;
  Real dividend = arith.load(dividendValue);
  Real quotient = arith.div(dividend, divisor);
  Real product = arith.mul(quotient, divisor);
  Real count = arith.load(countValue);
  // The operands pass through launder on every call, so that the compiler can neither fold the
  // operation nor move it out of the loop; the calls are independent of each other.
  const Stopwatch watch;
  switch (op) {
    case SoftOperation::Add:
      for (long i = 0; i < calls; ++i) {
        launder(count, one);
        consume(arith.add(count, one));
      }
      break;
    case SoftOperation::Multiply:
      for (long i = 0; i < calls; ++i) {
        launder(quotient, divisor);
        consume(arith.mul(quotient, divisor));
      }
      break;
    case SoftOperation::Divide:
      for (long i = 0; i < calls; ++i) {
        launder(dividend, divisor);
        consume(arith.div(dividend, divisor));
      }
      break;
    case SoftOperation::FlawedDivide:
      for (long i = 0; i < calls; ++i) {
        launder(dividend, divisor);
        consume(flawed.div(dividend, divisor));
      }
      break;
    case SoftOperation::StoreDouble:
      for (long i = 0; i < calls; ++i) {
        launder(product, one);
        consume(arith.storeDouble(product));
      }
      break;
    case SoftOperation::Compare:
      for (long i = 0; i < calls; ++i) {
        launder(product, one);
        launder(dividend, one);
        consume(arith.compare(product, dividend));
      }
      break;
    case SoftOperation::Count: break;
  }
  return watch.nanoseconds() / static_cast<double>(calls);
}

}  // namespace bench
