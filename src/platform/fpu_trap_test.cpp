// The arithmetic trap in this process: each fault is raised for real, under a death test whose
// reporter prints the exceptions it was given and leaves.
#include "platform/fpu_trap.h"
#include "support/case_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace platform {
namespace {

using support::PrintTo;

#if defined(__x86_64__) || defined(__i386__)

// The x87 under the run's control word (invalid, zero-divide and overflow unmasked).
void loadRunControlWord() {
  const std::uint16_t control = 0x1332;
  asm volatile("fninit\n\tfldcw %0" : : "m"(control));
}

void x87DivideByZero() {
  loadRunControlWord();
  const double one = 1.0;
  const double zero = 0.0;
  double z;
  asm volatile("fldl %1\n\tfdivl %2\n\tfstpl %0\n\tfwait" : "=m"(z) : "m"(one), "m"(zero));
}

void x87Overflow() {
  loadRunControlWord();
  const double big = 1e308;
  double z;
  // The product fits the working format; its store to double overflows.
  asm volatile("fldl %1\n\tfmull %1\n\tfstpl %0\n\tfwait" : "=m"(z) : "m"(big));
}

void x87Invalid() {
  loadRunControlWord();
  const double zero = 0.0;
  double z;
  asm volatile("fldl %1\n\tfdivl %1\n\tfstpl %0\n\tfwait" : "=m"(z) : "m"(zero));
}

void x87IntegerOutOfRange() {
  loadRunControlWord();
  const double big = 32767.5;
  std::int16_t z;
  asm volatile("fldl %1\n\tfistps %0\n\tfwait" : "=m"(z) : "m"(big));
}

void integerDivideByZero() {
  int dividend = 7;
  const int zero = 0;
  asm volatile("cltd\n\tidivl %1" : "+a"(dividend) : "m"(zero) : "edx");
}

// The exceptions as the x87's status word has them.
constexpr int kInvalid = 0x01;
constexpr int kZeroDivide = 0x04;
constexpr int kOverflow = 0x08;

struct Fault {
  const char* name;
  void (*raise)();
  int exceptions;
};

const Fault kFaults[] = {
    {"X87DivideByZero", x87DivideByZero, kZeroDivide},
    {"X87Overflow", x87Overflow, kOverflow},
    {"X87Invalid", x87Invalid, kInvalid},
    {"X87IntegerOutOfRange", x87IntegerOutOfRange, kInvalid},
    {"IntegerDivideByZero", integerDivideByZero, kZeroDivide},
};

void printAndLeave(void*, std::uint8_t exceptions, std::uintptr_t faultAddress) {
  std::fprintf(stderr, "exceptions %d at %s\n", exceptions,
               faultAddress != 0 ? "an address" : "nowhere");
  _exit(3);
}

class ArithmeticTrapTest : public ::testing::TestWithParam<Fault> {};

TEST_P(ArithmeticTrapTest, ReportsTheError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Fault& fault = GetParam();
  const std::string expected = "exceptions " + std::to_string(fault.exceptions) + " at an address";
  EXPECT_EXIT(
      {
        installArithmeticTrap(printAndLeave, nullptr);
        fault.raise();
        std::fprintf(stderr, "no trap\n");
        _exit(0);
      },
      ::testing::ExitedWithCode(3), expected);
}

INSTANTIATE_TEST_SUITE_P(EachFault, ArithmeticTrapTest, ::testing::ValuesIn(kFaults),
                         support::kCaseName);

TEST(ArithmeticTrapTest, RemovedTrapLeavesTheDefaultAction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::signal(SIGFPE, SIG_DFL);
        installArithmeticTrap(printAndLeave, nullptr);
        removeArithmeticTrap();
        x87DivideByZero();
        _exit(0);
      },
      ::testing::KilledBySignal(SIGFPE), "");
}

// A SIGFPE that the watched thread's arithmetic did not raise is no run-time error: it takes the
// action SIGFPE had before (here the default: death by the signal).
TEST(ArithmeticTrapTest, OtherSigfpeTakesTheEarlierAction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*raise)();
  };
  const Case cases[] = {
      {"sent by kill", [] { kill(getpid(), SIGFPE); }},
      {"sent to the watched thread itself", [] { raise(SIGFPE); }},
      {"a fault on another thread", [] { std::thread(integerDivideByZero).join(); }},
      {"an x87 fault on another thread", [] { std::thread(x87DivideByZero).join(); }},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          std::signal(SIGFPE, SIG_DFL);
          installArithmeticTrap(printAndLeave, nullptr);
          c.raise();
          std::fprintf(stderr, "no signal\n");
          _exit(0);
        },
        ::testing::KilledBySignal(SIGFPE), "")
        << c.name;
  }
}

#endif

}  // namespace
}  // namespace platform
