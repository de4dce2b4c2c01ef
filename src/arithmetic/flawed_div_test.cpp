// The divider model: the published quotients of the flawed chip and their correct values, bit for
// bit; the corrected table as a correct divider, equal to div over every precision and rounding;
// the flawed table wrong only after a missing cell, and as often as the flaw is known to strike.
#include "arithmetic/flawed_div.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "arithmetic/soft.h"
#include "support/arithmetic/random_operands.h"
#include "support/case_names.h"

namespace arithmetic {
namespace {

using support::PrintTo;

using soft::internal::MissingCell;
using soft::internal::modelDiv;
using soft::internal::Stepping;
using testing::RandomOperands;

std::string show(Ext80 a) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X:%016llX", a.signExponent,
                static_cast<unsigned long long>(a.significand));
  return text;
}

// The random cases of each test below.
constexpr int kCases = 1'000'000;

std::string describe(Ext80 b) { return show(b); }
std::string describe(double b) {
  return "double " + std::to_string(std::bit_cast<std::uint64_t>(b));
}
std::string describe(float b) {
  return "single " + std::to_string(std::bit_cast<std::uint32_t>(b));
}

// A positive value sig * 2^(e - 63).
constexpr Ext80 value(std::uint64_t sig, int e) { return packExt80(false, 16383 + e, sig); }

// A rational number of GMP's, for the life of a scope.
struct Rational {
  mpq_t q;
  Rational() { mpq_init(q); }
  ~Rational() { mpq_clear(q); }
  Rational(const Rational&) = delete;
  Rational& operator=(const Rational&) = delete;
};

// 10^power, exactly.
void setPowerOfTen(Rational& r, int power) {
  mpz_t p;
  mpz_init(p);
  mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(power < 0 ? -power : power));
  mpq_set_z(r.q, p);
  if (power < 0) mpq_inv(r.q, r.q);
  mpz_clear(p);
}

// Whether the finite a, read exactly, is the decimal `text` ("1.25", "7.5e-3") to within half a
// unit of its last digit, as a value printed to those digits would be.
::testing::AssertionResult shows(Ext80 a, std::string_view text) {
  Rational value;
  mpz_t significand;
  mpz_init(significand);
  mpz_import(significand, 1, 1, sizeof a.significand, 0, 0, &a.significand);
  mpq_set_z(value.q, significand);
  mpz_clear(significand);
  const int power = exponentOf(a) - 16383 - 63;
  if (power >= 0) mpq_mul_2exp(value.q, value.q, static_cast<mp_bitcnt_t>(power));
  else mpq_div_2exp(value.q, value.q, static_cast<mp_bitcnt_t>(-power));
  // The text as digits times a power of ten.
  const std::size_t e = text.find('e');
  const std::string_view mantissa = text.substr(0, e);
  int scale = e == std::string_view::npos ? 0 : std::stoi(std::string(text.substr(e + 1)));
  std::string digits;
  for (std::size_t i = 0; i < mantissa.size(); ++i) {
    if (mantissa[i] == '.') scale -= static_cast<int>(mantissa.size() - i - 1);
    else digits += mantissa[i];
  }
  Rational shown;
  Rational unit;
  mpq_set_str(shown.q, digits.c_str(), 10);
  setPowerOfTen(unit, scale);
  mpq_mul(shown.q, shown.q, unit.q);
  // |value - shown| <= unit / 2
  mpq_sub(value.q, value.q, shown.q);
  mpq_abs(value.q, value.q);
  mpq_div_2exp(unit.q, unit.q, 1);
  if (mpq_cmp(value.q, unit.q) <= 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << show(a) << " is not " << text;
}

struct Vector {
  const char* name;
  Ext80 a;
  Ext80 b;
  Ext80 flawed;
  Ext80 correct;
  MissingCell firstMissing;  // the first missing cell the flawed division reaches
  const char* published;     // the flawed chip's quotient as it was published, to its digits
};

// The published cases. The dividend and divisor of the last two went through doubles first.
const Vector kVectors[] = {
    {"Of4195835By3145727",
     value(0x800BF60000000000, 22),
     value(0xBFFFFC0000000000, 21),
     value(0xAAB7F6392A768638, 0),
     value(0xAABAA0E3E35A14BD, 0),
     {8, 7, 31},
     "1.3337390689020375894"},
    {"Of5506153By294911",
     value(0xA808D20000000000, 22),
     value(0x8FFFE00000000000, 18),
     value(0x955BF84D539F67EB, 4),
     value(0x955D4DA2F4CEE112, 4),
     {8, 1, 23},
     "18.66990719233938"},
    {"Of1By824633702441",
     value(0x8000000000000000, 0),
     value(0xBFFFFFB829000000, 39),
     value(0xAAAAAADFDB8E4CCB, -40),
     value(0xAAAAAAEA8638FB73, -40),
     {15, 7, 31},
     "1.212659624891157804e-12"},
    {"Of137489121280By3145727",
     value(0x800BF60000000000, 37),
     value(0xBFFFFC0000000000, 21),
     value(0xAAB7F6392A768638, 15),
     value(0xAABAA0E3E35A14BD, 15),
     {8, 7, 31},
     "43704"},
    {"Of8391667By12582905",
     value(0x800BF30000000000, 23),
     value(0xBFFFF90000000000, 23),
     value(0xAAB7F4E40A42FB0A, -1),
     value(0xAABA9F8ECDD134D6, -1),
     {8, 7, 31},
     "0.666869"},
};

void PrintTo(const Vector& v, std::ostream* out) { *out << v.name; }

class PublishedQuotientTest : public ::testing::TestWithParam<Vector> {};

TEST_P(PublishedQuotientTest, FlawedAndCorrectedTablesGiveThemBitForBit) {
  const Vector& v = GetParam();
  for (const Stepping stepping : {Stepping::First, Stepping::Corrected}) {
    SCOPED_TRACE(stepping == Stepping::First ? "first stepping" : "corrected");
    Context ctx;
    MissingCell cell;
    const Ext80 z = modelDiv(v.a, v.b, stepping, ctx, &cell);
    EXPECT_EQ(show(z), show(stepping == Stepping::First ? v.flawed : v.correct));
    EXPECT_EQ(int{ctx.flags}, flag::kInexact);
    // Both tables read the same digits up to the first missing cell.
    EXPECT_EQ(cell.step, v.firstMissing.step);
    EXPECT_EQ(cell.column, v.firstMissing.column);
    EXPECT_EQ(cell.row, v.firstMissing.row);
  }
  EXPECT_TRUE(shows(v.flawed, v.published));
  Context ctx;
  EXPECT_EQ(show(soft::div(v.a, v.b, ctx)), show(v.correct));
  // The quotient's sign is the operands'.
  const Ext80 minusA{v.a.significand, static_cast<std::uint16_t>(v.a.signExponent | 0x8000)};
  const Ext80 minusFlawed{v.flawed.significand,
                          static_cast<std::uint16_t>(v.flawed.signExponent | 0x8000)};
  EXPECT_EQ(show(soft::flawedDiv(minusA, v.b, ctx)), show(minusFlawed));
}

INSTANTIATE_TEST_SUITE_P(Published, PublishedQuotientTest, ::testing::ValuesIn(kVectors),
                         support::kCaseName);

// The flawed quotient multiplied back, as it was first checked: 824633702441 / 824633702441 gave
// 0.999999996274709702.
TEST(FlawedDivTest, TheFirstCheckOfTheFlawGivesItsPublishedProduct) {
  Context ctx;
  const Ext80 quotient = soft::flawedDiv(soft::fromDouble(1.0, ctx), 824633702441.0, ctx);
  EXPECT_TRUE(shows(soft::mul(quotient, 824633702441.0, ctx), "0.999999996274709702"));
}

// The program's own division, with its operands from memory as doubles and singles, and what the
// flawed quotient gives when multiplied back and stored, as the test does it.
TEST(FlawedDivTest, TheProgramsDivisionFailsAtEveryPrecision) {
  for (const int precision : {0x000, 0x200, 0x300}) {
    Context ctx{static_cast<std::uint16_t>((kMaskedControlWord & ~0x300) | precision), 0};
    SCOPED_TRACE(precision);
    const Ext80 dividend = soft::fromDouble(4195835.0, ctx);
    const Ext80 byDouble = soft::flawedDiv(dividend, 3145727.0, ctx);
    EXPECT_EQ(byDouble, soft::flawedDiv(dividend, 3145727.0f, ctx));
    EXPECT_EQ(byDouble, soft::flawedDiv(dividend, soft::fromDouble(3145727.0, ctx), ctx));
    EXPECT_EQ(soft::toDouble(soft::mul(byDouble, 3145727.0, ctx), ctx), 4195579.0);
    EXPECT_EQ(soft::toDouble(soft::mul(soft::div(dividend, 3145727.0, ctx), 3145727.0, ctx), ctx),
              4195835.0);
  }
}

// A divisor significand at risk: one of the five columns with a reachable missing cell, divisor
// bits 5 to `onesTo` (bit 0 being the leading one) all ones, the bits below random.
std::uint64_t atRiskDivisor(RandomOperands& r, int onesTo) {
  static constexpr std::uint64_t kColumns[] = {1, 4, 7, 10, 13};
  const std::uint64_t ones = ((std::uint64_t{1} << (onesTo - 4)) - 1) << (63 - onesTo);
  return 0x8000000000000000 | (kColumns[r.below(5)] << 59) | ones | (r.bits() >> (onesTo + 1));
}

// A right operand for a division: at risk, near the ends of the range, or any value at all.
Ext80 divisorFor(RandomOperands& r, Ext80 a) {
  switch (r.below(6)) {
    case 0:
    case 1: {
      const int onesTo = r.chance(50) ? 10 : static_cast<int>(11 + r.below(25));
      return packExt80(r.chance(50), static_cast<int>(16383 - 5 + r.below(10)),
                       atRiskDivisor(r, onesTo));
    }
    case 2: return r.extendedScaling(a);
    case 3: return r.extendedNear(packExt80(false, 16383, 0));
    default: return r.extended();
  }
}

struct Mode {
  int precision;  // bits 8 and 9 of the control word
  Rounding rounding;
};

void PrintTo(const Mode& m, std::ostream* out) {
  *out << "precision control " << m.precision << ", rounding " << static_cast<int>(m.rounding);
}

class CorrectedTableTest : public ::testing::TestWithParam<Mode> {};

// Over a million divisions at each precision and rounding, the corrected table gives div's bits
// and flags, with the right operand also a double or a single. For those two, flawedDiv (the
// first stepping's table, through the entry the program calls) gives the same unless a missing
// cell was reached: a double or single reaches it unchanged (on 32-bit x86 a copy through the x87
// would quieten a signalling NaN).
TEST_P(CorrectedTableTest, EqualsDivAndTheFlawedTableDiffersOnlyAfterAMissingCell) {
  const auto control = static_cast<std::uint16_t>(0x107F | (GetParam().precision << 8) |
                                                  (static_cast<int>(GetParam().rounding) << 10));
  RandomOperands r(0xD1'5EED ^ control);
  int failures = 0;
  int differing = 0;
  const auto check = [&](int i, Ext80 a, const auto& b, bool flawedToo) {
    Context correctedCtx{control, 0};
    Context divCtx{control, 0};
    MissingCell cell;
    const Ext80 corrected = modelDiv(a, b, Stepping::Corrected, correctedCtx, &cell);
    const Ext80 expected = soft::div(a, b, divCtx);
    bool differs = false;
    Context flawedCtx{control, 0};
    Ext80 flawed;
    if (flawedToo) {
      flawed = soft::flawedDiv(a, b, flawedCtx);
      differs = flawed != corrected || flawedCtx.flags != correctedCtx.flags;
    }
    differing += differs ? 1 : 0;
    if (corrected == expected && correctedCtx.flags == divCtx.flags && (!differs || cell.reached()))
      return;
    ++failures;
    ADD_FAILURE() << "case " << i << ": " << show(a) << " / " << describe(b) << ": corrected "
                  << show(corrected) << " flags " << int{correctedCtx.flags} << ", div "
                  << show(expected) << " flags " << int{divCtx.flags} << "; flawed " << show(flawed)
                  << " flags " << int{flawedCtx.flags}
                  << (cell.reached() ? " after a missing cell" : " without a missing cell");
  };
  for (int i = 0; i < kCases && failures < 10; ++i) {
    Ext80 a = r.extended();
    if (r.chance(30)) a = packExt80(r.chance(50), exponentOf(a), r.bits() | 0x8000000000000000);
    const Ext80 b = divisorFor(r, a);
    Context ctx{control, 0};
    switch (r.below(4)) {
      case 0: {
        const double d = r.chance(50) ? r.doubleValue() : soft::toDouble(b, ctx);
        check(i, a, d, true);
        break;
      }
      case 1: {
        const float f = r.chance(50) ? r.singleValue() : soft::toSingle(b, ctx);
        check(i, a, f, true);
        break;
      }
      default: check(i, a, b, false);
    }
  }
  RecordProperty("flawed quotients", differing);
}

std::string nameOf(const Mode& mode) {
  static constexpr const char* kBits[] = {"24", "", "53", "64"};
  static constexpr const char* kRounding[] = {"Nearest", "Down", "Up", "TowardZero"};
  return std::string("Bits") + kBits[mode.precision] + kRounding[static_cast<int>(mode.rounding)];
}

INSTANTIATE_TEST_SUITE_P(EveryPrecisionAndRounding, CorrectedTableTest,
                         ::testing::Values(Mode{0, Rounding::Nearest}, Mode{0, Rounding::Down},
                                           Mode{0, Rounding::Up}, Mode{0, Rounding::TowardZero},
                                           Mode{2, Rounding::Nearest}, Mode{2, Rounding::Down},
                                           Mode{2, Rounding::Up}, Mode{2, Rounding::TowardZero},
                                           Mode{3, Rounding::Nearest}, Mode{3, Rounding::Down},
                                           Mode{3, Rounding::Up}, Mode{3, Rounding::TowardZero}),
                         support::caseNamedBy(nameOf));

// How often the flawed table strikes, over a million quotients of random dividend significands in
// [1, 2) at 64 bits, to nearest, by divisors of a given kind.
struct RateCase {
  const char* name;
  std::uint64_t (*divisor)(RandomOperands&);
  int fewestFailures;
  int mostFailures;
};

const RateCase kRates[] = {
    {"AnyDivisor", [](RandomOperands& r) { return r.bits() | 0x8000000000000000; }, 0, 0},
    {"DoubleDivisor",
     [](RandomOperands& r) { return (r.bits() | 0x8000000000000000) & ~std::uint64_t{0x7FF}; }, 0,
     0},
    {"Bits5To10InAnyColumn",
     [](RandomOperands& r) { return r.bits() | 0x8000000000000000 | 0x07E0000000000000; }, 0, 0},
    {"Bits5To10InTheFiveColumns", [](RandomOperands& r) { return atRiskDivisor(r, 10); }, 0, 0},
    // Six ones are needed: with one of bits 5 to 10 cleared, even 20 more ones never reach a cell.
    {"Bits5To30OneOfFirstSixCleared",
     [](RandomOperands& r) {
       return atRiskDivisor(r, 30) & ~(std::uint64_t{1} << (58 - r.below(6)));
     },
     0, 0},
    // About 14 in a million here (13 with this seed; others give 13 to 16).
    {"Bits5To30InTheFiveColumns", [](RandomOperands& r) { return atRiskDivisor(r, 30); }, 8, 40},
};

void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

class FlawRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(FlawRateTest, FailsAsOftenAsTheChipDid) {
  RandomOperands r(0xFD1F);
  int failures = 0;
  int reached = 0;
  for (int i = 0; i < kCases; ++i) {
    const Ext80 a = value(r.bits() | 0x8000000000000000, 0);
    const Ext80 b = value(GetParam().divisor(r), 0);
    Context ctx;
    MissingCell cell;
    const Ext80 flawed = modelDiv(a, b, Stepping::First, ctx, &cell);
    const Ext80 correct = soft::div(a, b, ctx);
    const bool failed = flawed != correct;
    // A wrong quotient only ever after a missing cell; where one was reached, the corrected table,
    // whose +2 the flawed one lacks there, gives the correct quotient.
    if (failed && !cell.reached()) {
      ADD_FAILURE() << show(a) << " / " << show(b) << " without a missing cell";
    }
    if (cell.reached()) {
      Context correctedCtx;
      EXPECT_EQ(show(modelDiv(a, b, Stepping::Corrected, correctedCtx)), show(correct))
          << show(a) << " / " << show(b);
    }
    failures += failed ? 1 : 0;
    reached += cell.reached() ? 1 : 0;
  }
  RecordProperty("failures", failures);
  RecordProperty("missing cells reached", reached);
  std::printf("%-32s %8d failures %8d missing cells reached in %d\n", GetParam().name, failures,
              reached, kCases);
  EXPECT_GE(failures, GetParam().fewestFailures);
  EXPECT_LE(failures, GetParam().mostFailures);
}

INSTANTIATE_TEST_SUITE_P(Divisors, FlawRateTest, ::testing::ValuesIn(kRates), support::kCaseName);

}  // namespace
}  // namespace arithmetic
