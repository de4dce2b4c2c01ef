// The arithmetic paths through the interface the program uses: the division test and the rules
// the program relies on hold on every path; the software path reports its exceptions through its
// trap; the hardware path traps inside the operation and gives the control word back.
#include "arithmetic/arithmetic.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fenv.h>

#include <csignal>
#include <cstdint>
#include <limits>

#include "arithmetic/native_arithmetic.h"
#include "support/case_names.h"

// The paths under the short names that their typed suites show (a type in a namespace shows by
// its whole C++ name); `Path` is the path itself.
#if defined(__x86_64__) || defined(__i386__)
struct X87Pentium : arithmetic::X87ArithmeticWith<arithmetic::PentiumCompares> {
  using Path = arithmetic::X87ArithmeticWith<arithmetic::PentiumCompares>;
};
struct X87P6 : arithmetic::X87ArithmeticWith<arithmetic::P6Compares> {
  using Path = arithmetic::X87ArithmeticWith<arithmetic::P6Compares>;
};
#endif
struct Native : arithmetic::NativeArithmetic {
  using Path = arithmetic::NativeArithmetic;
};
// The software path with a trap that must not be reached.
struct Software : arithmetic::SoftArithmetic {
  using Path = Software;
  Software()
      : arithmetic::SoftArithmetic(
            {[](void*, std::uint8_t raised) { ADD_FAILURE() << "trap " << +raised; }}) {}
};
// The software path with a trap that records the exceptions raised.
inline std::uint8_t softRaised = 0;
struct RecordingSoftware : arithmetic::SoftArithmetic {
  using Path = RecordingSoftware;
  RecordingSoftware()
      : arithmetic::SoftArithmetic({[](void*, std::uint8_t raised) { softRaised |= raised; }}) {}
};

namespace arithmetic {
namespace {

using support::PrintTo;

static_assert(ArithmeticPath<NativeArithmetic>);

template <typename Path>
class EveryPath : public ::testing::Test {
 protected:
  Path path;
};

#if defined(__x86_64__) || defined(__i386__)
// Both forms of the x87's compares on every x86 build: the original Pentium's, and the P6's.
using Paths = ::testing::Types<X87Pentium, X87P6, Native, Software>;
#else
using Paths = ::testing::Types<Native, Software>;
#endif
TYPED_TEST_SUITE(EveryPath, Paths);

TYPED_TEST(EveryPath, DivisionTestGivesTheDividendBack) {
  const double x = 4195835.0;
  const double y = 3145727.0;
  EXPECT_EQ(this->path.quotientProduct(x, y), 4195835.0);
  EXPECT_EQ(
      this->path.compare(this->path.load(this->path.quotientProduct(x, y)), this->path.load(x)), 0);
}

TYPED_TEST(EveryPath, QuotientProductReadsItsOperandsOnEveryCall) {
  double x = 1.0;
  const double y = 4.0;
  EXPECT_EQ(this->path.quotientProduct(x, y), 1.0);
  x = 3.0;
  EXPECT_EQ(this->path.quotientProduct(x, y), 3.0);
}

TYPED_TEST(EveryPath, RoundToIntegerTiesToEven) {
  auto& p = this->path;
  EXPECT_EQ(p.roundToInteger(p.load(2.5)), 2);
  EXPECT_EQ(p.roundToInteger(p.load(3.5)), 4);
  EXPECT_EQ(p.roundToInteger(p.load(-2.5)), -2);
  EXPECT_EQ(p.roundToInteger(p.load(1.4999)), 1);
  EXPECT_EQ(p.roundToInteger(p.load(32767.4)), 32767);
  EXPECT_EQ(p.roundToInteger(p.add(p.load(2.0f), 4.0f)), 6);
}

TYPED_TEST(EveryPath, RoundToWholeKeepsTheRoundingOfTheRun) {
  auto& p = this->path;
  EXPECT_EQ(p.storeDouble(p.roundToWhole(p.load(11.994), Rounding::Down)), 11.0);
  EXPECT_EQ(p.storeDouble(p.roundToWhole(p.load(-0.5), Rounding::Down)), -1.0);
  EXPECT_EQ(p.storeDouble(p.roundToWhole(p.load(12.0), Rounding::Down)), 12.0);
  EXPECT_EQ(p.roundToInteger(p.load(2.5)), 2);
  EXPECT_EQ(p.storeDouble(p.add(p.load(0.5), 0x1p-60)), 0.5);
}

TYPED_TEST(EveryPath, CountStopsAtTwoTo53) {
  auto& p = this->path;
  const double top = 9007199254740992.0;
  EXPECT_EQ(p.storeDouble(p.add(p.load(top), 1.0)), top);
  EXPECT_EQ(p.storeDouble(p.add(p.load(top - 1.0), 1.0)), top);
}

// What storeAndReload stores is the store's result, and what it returns is that stored value as
// a load gives it, whether the store kept the value or rounded it; store stores the same.
TYPED_TEST(EveryPath, StoreAndReloadGivesTheStoredValue) {
  auto& p = this->path;
  for (const auto& a : {p.load(1.5), p.add(p.load(0x1p53), 1.0), p.div(p.load(1.0), 3.0),
                        p.mul(p.load(0x1p-1074), 0.75), p.mul(p.load(0x1p1000), 0x1p23)}) {
    double to = -1;
    const auto reloaded = p.storeAndReload(a, to);
    EXPECT_EQ(to, p.storeDouble(a));
    EXPECT_EQ(p.compare(reloaded, p.load(to)), 0) << to;
    double stored = -1;
    p.store(a, stored);
    EXPECT_EQ(stored, to);
  }
  for (const auto& a : {p.load(0.75f), p.add(p.load(0x1p24f), 1.0f), p.div(p.load(1.0f), 3.0f)}) {
    float to = -1;
    const auto reloaded = p.storeAndReload(a, to);
    EXPECT_EQ(to, p.storeSingle(a));
    EXPECT_EQ(p.compare(reloaded, p.load(to)), 0) << to;
    float stored = -1;
    p.store(a, stored);
    EXPECT_EQ(stored, to);
  }
}

TYPED_TEST(EveryPath, CompareIsExact) {
  auto& p = this->path;
  EXPECT_EQ(p.compare(p.load(4195835.0), p.load(4195835.000000001)), -1);
  EXPECT_EQ(p.compare(p.load(25000.0f), p.load(24999.998f)), 1);
  EXPECT_EQ(p.compare(p.load(-0.0), p.load(0.0)), 0);
}

// Whether an operation raised the invalid-operation exception, on each path with the exception
// masked (the software path's trap records it).
template <typename Path>
struct InvalidFlag;
#if defined(__x86_64__) || defined(__i386__)
template <typename Compares>
struct InvalidFlag<X87ArithmeticWith<Compares>> {
  static void clear() { asm volatile("fnclex"); }
  static bool raised() {
    std::uint16_t status;
    asm volatile("fnstsw %0" : "=m"(status));
    return (status & flag::kInvalid) != 0;
  }
};
#endif
template <>
struct InvalidFlag<NativeArithmetic> {
  static void clear() { std::feclearexcept(FE_ALL_EXCEPT); }
  static bool raised() { return std::fetestexcept(FE_INVALID) != 0; }
};
template <>
struct InvalidFlag<RecordingSoftware> {
  static void clear() { softRaised = 0; }
  static bool raised() { return (softRaised & flag::kInvalid) != 0; }
};

template <typename Path>
class CompareContract : public ::testing::Test {
 protected:
  Path path;
};
#if defined(__x86_64__) || defined(__i386__)
using ContractPaths = ::testing::Types<X87Pentium, X87P6, Native, RecordingSoftware>;
#else
using ContractPaths = ::testing::Types<Native, RecordingSoftware>;
#endif
TYPED_TEST_SUITE(CompareContract, ContractPaths);

// One rule on every path: -1, 0 or 1 when the operands are ordered, raising nothing; with a NaN
// on either side the invalid operation, then kUnordered, which is neither less nor equal.
TYPED_TEST(CompareContract, OrderedOrUnordered) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double a, b;
    int order;
  } cases[] = {
      {1, 2, -1},
      {2, 1, 1},
      {-0.0, 0.0, 0},
      {-kInf, -1e308, -1},
      {kInf, kInf, 0},
      {kNaN, 1, kUnordered},
      {1, kNaN, kUnordered},
      {kNaN, kNaN, kUnordered},
      {-kNaN, kInf, kUnordered},
  };
  auto& p = this->path;
  for (const auto& c : cases) {
    InvalidFlag<typename TypeParam::Path>::clear();
    EXPECT_EQ(p.compare(p.load(c.a), p.load(c.b)), c.order) << c.a << " " << c.b;
    EXPECT_EQ(InvalidFlag<typename TypeParam::Path>::raised(), c.order == kUnordered)
        << c.a << " " << c.b;
  }
  InvalidFlag<typename TypeParam::Path>::clear();
}

TYPED_TEST(EveryPath, SmallOperationsOfTheProgram) {
  auto& p = this->path;
  // A pseudo-random value: a 24-bit integer over 2^24, exact.
  EXPECT_EQ(p.storeSingle(p.div(p.load(std::int32_t{12582912}), 16777216.0f)), 0.75f);
  EXPECT_EQ(p.storeSingle(p.sub(p.mul(p.load(0.5f), 17.0f), 1.0f)), 7.5f);
  EXPECT_EQ(p.storeDouble(p.sub(p.div(p.load(1.0), 4.0), 0.25)), 0.0);
}

// The software path's trap, with the unmasked exceptions each operation raises.
int trapped = 0;

struct TrapCase {
  const char* name;
  void (*run)(SoftArithmetic& p);
  std::uint8_t raised;
};

void PrintTo(const TrapCase& c, std::ostream* out) { *out << c.name; }

const TrapCase kTraps[] = {
    {"DivideByZero", [](SoftArithmetic& p) { p.div(p.load(1.0), 0.0); }, flag::kZeroDivide},
    {"ZeroOverZero", [](SoftArithmetic& p) { p.div(p.load(0.0f), 0.0f); }, flag::kInvalid},
    {"StoreOverflow", [](SoftArithmetic& p) { p.storeDouble(p.mul(p.load(1e308), 1e308)); },
     flag::kOverflow},
    {"StoreSingleOverflow", [](SoftArithmetic& p) { p.storeSingle(p.load(1e39)); },
     flag::kOverflow},
    {"RoundToIntegerOutOfRange", [](SoftArithmetic& p) { p.roundToInteger(p.load(32767.5)); },
     flag::kInvalid},
    {"RoundToIntegerOfNaN", [](SoftArithmetic& p) { p.roundToInteger(p.div(p.load(0.0), 0.0)); },
     flag::kInvalid},
    {"InfinityMinusInfinity",
     [](SoftArithmetic& p) {
       p.sub(p.load(std::numeric_limits<double>::infinity()),
             std::numeric_limits<double>::infinity());
     },
     flag::kInvalid},
};

class SoftTrap : public ::testing::TestWithParam<TrapCase> {};

TEST_P(SoftTrap, ReportsTheUnmaskedException) {
  trapped = 0;
  SoftArithmetic path({[](void*, std::uint8_t raised) { trapped = raised; }});
  GetParam().run(path);
  EXPECT_EQ(trapped, GetParam().raised);
}

INSTANTIATE_TEST_SUITE_P(Exceptions, SoftTrap, ::testing::ValuesIn(kTraps), support::kCaseName);

TEST(SoftTrap, MaskedExceptionsAreSilent) {
  trapped = 0;
  SoftArithmetic path({[](void*, std::uint8_t raised) { trapped = raised; }});
  // Inexact, a denormal operand and an underflow to a denormal double.
  const double tiny = path.storeDouble(path.mul(path.load(0x1p-1074), 0.75));
  EXPECT_EQ(tiny, 0x1p-1074);
  EXPECT_EQ(path.storeDouble(path.div(path.load(1.0), 3.0)), 1.0 / 3.0);
  EXPECT_EQ(trapped, 0);
}

#if defined(__x86_64__) || defined(__i386__)

// The control word in force, without bit 6, which the x87 reads back as 1 whatever was loaded.
std::uint16_t x87ControlWord() {
  std::uint16_t control;
  asm volatile("fnstcw %0" : "=m"(control));
  return static_cast<std::uint16_t>(control & ~0x0040);
}

TEST(X87Hardware, StartLoadsTheRunControlWordAndStopGivesItBack) {
  const std::uint16_t before = x87ControlWord();
  const std::uint16_t saved = startHardware();
  EXPECT_EQ(saved & ~0x0040, before);
  EXPECT_EQ(x87ControlWord(), kRunControlWord);
  stopHardware(saved);
  EXPECT_EQ(x87ControlWord(), before);
}

// Starts the hardware path with a SIGFPE handler that leaves with status 3.
void startTrapping() {
  struct sigaction action {};
  action.sa_handler = [](int) { _exit(3); };
  sigaction(SIGFPE, &action, nullptr);
  startHardware();
}

// Each unmasked exception arrives as SIGFPE inside the operation that raised it.
TEST(X87Hardware, UnmaskedExceptionsTrapInTheOperation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  X87Arithmetic p;
  EXPECT_EXIT(
      {
        startTrapping();
        p.div(p.load(1.0), 0.0);
        _exit(0);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(
      {
        startTrapping();
        p.storeDouble(p.mul(p.load(1e308), 1e308));
        _exit(0);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(
      {
        startTrapping();
        p.roundToInteger(p.load(32767.5));
        _exit(0);
      },
      ::testing::ExitedWithCode(3), "");
}

// The compares and the stores that read back, in both forms: a NaN compared, or a store that
// overflows, traps inside the operation, before it returns.
template <typename Path>
class X87Forms : public ::testing::Test {};
using Forms = ::testing::Types<X87Pentium, X87P6>;
TYPED_TEST_SUITE(X87Forms, Forms);

TYPED_TEST(X87Forms, CompareAndStoreAndReloadTrapInTheOperation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TypeParam p;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EXIT(
      {
        startTrapping();
        p.compare(p.load(nan), p.load(1.0));
        _exit(0);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(
      {
        startTrapping();
        double to;
        p.storeAndReload(p.mul(p.load(1e308), 1e308), to);
        _exit(0);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(
      {
        startTrapping();
        float to;
        p.storeAndReload(p.load(1e39), to);
        _exit(0);
      },
      ::testing::ExitedWithCode(3), "");
}

#endif

}  // namespace
}  // namespace arithmetic
