// Directed cases of the software path with their exact expected bits and flags: the division
// test's own quotient and product, the rounding rules the program relies on, and the x87's
// special results.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "arithmetic/soft.h"
#include "support/case_names.h"

namespace arithmetic {
namespace {

using support::PrintTo;

// A result as bits: an extended value as (signExponent, significand), a double or single as
// (0, bits), an integer as (0, value); and the flags raised.
struct Outcome {
  // Only extended results fill this half; for the other kinds it stays 0.
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::uint8_t flags = 0;
  // Comparing bits rather than values lets a NaN match itself and keeps -0 apart from +0.
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The flags are read inside the body, after the argument `a` has been computed, so an operation
// nested in the call has already raised its exceptions in ctx.
Outcome of(Ext80 a, const Context& ctx) { return {a.signExponent, a.significand, ctx.flags}; }
Outcome of(double a, const Context& ctx) { return {0, std::bit_cast<std::uint64_t>(a), ctx.flags}; }
Outcome of(float a, const Context& ctx) { return {0, std::bit_cast<std::uint32_t>(a), ctx.flags}; }
// Takes the 16-bit integers as well, by promotion. A negative value is sign-extended to 64 bits,
// exactly as integer() does for the expected side.
Outcome of(int a, const Context& ctx) { return {0, static_cast<std::uint64_t>(a), ctx.flags}; }

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  // The flags go through int because a std::uint8_t would be printed as a character.
  return out << std::hex << o.high << ":" << o.low << " flags " << int{o.flags};
}

constexpr Ext80 ext(std::uint16_t signExponent, std::uint64_t significand) {
  // Ext80 holds the significand first, whereas the cases write the sign and exponent first, as one
  // reads the number.
  return Ext80{significand, signExponent};
}
// The expected side of a case: the flags are spelled out here instead of being taken from a
// context.
Outcome extended(std::uint16_t signExponent, std::uint64_t significand, std::uint8_t flags) {
  return {signExponent, significand, flags};
}
Outcome bitsOf(double d, std::uint8_t flags) { return {0, std::bit_cast<std::uint64_t>(d), flags}; }
Outcome integer(int v, std::uint8_t flags) { return {0, static_cast<std::uint64_t>(v), flags}; }

constexpr std::uint16_t kRun = kRunControlWord;
// Bits 10 and 11 of the control word choose the rounding: 01 is down, 11 toward zero, and 00 to
// nearest with ties to even.
constexpr std::uint16_t kDown = kMaskedControlWord | 0x0400;
constexpr std::uint16_t kTowardZero = kMaskedControlWord | 0x0C00;
// Bits 8 and 9 choose the precision: 00 keeps 24 significand bits and 10 keeps 53.
constexpr std::uint16_t k24Bits = kMaskedControlWord & ~0x0300;
constexpr std::uint16_t k53Bits = (kMaskedControlWord & ~0x0300) | 0x0200;

// 4195835 / 3145727 rounded to 64 bits: 1.333820449136241002526838..., +4.95e-20 off.
constexpr Ext80 kQuotient = ext(0x3FFF, 0xAABAA0E3E35A14BD);
// Exponent 0x4015 - 0x3FFF = 22, and 4195835 is 0x4005FB, which shifted until its top bit is bit
// 63 begins 0x800BF6.
constexpr Ext80 kDividend = ext(0x4015, 0x800BF60000000000);  // 4195835
constexpr Ext80 kLargest = ext(0x7FFE, 0xFFFFFFFFFFFFFFFF);
// One step below this exponent lie the denormals, which have the integer bit clear.
constexpr Ext80 kSmallestNormal = ext(0x0001, 0x8000000000000000);
// Bit 62 makes it quiet; the low 1 is a payload that shows which NaN an operation passed on.
constexpr Ext80 kQuietNaN = ext(0x7FFF, 0xC000000000000001);

struct DirectedCase {
  const char* name;
  std::uint16_t control;
  // A plain function pointer, so the lambdas of the table can capture nothing: operands are
  // literals or the constants above, and the context comes in as the argument.
  Outcome (*run)(Context& ctx);
  // Holds the flags of the whole chain that `run` performs, loads and stores included, not just
  // those of its last operation.
  Outcome expected;
};

const DirectedCase kCases[] = {
    // The division test.
    {"TestQuotient", kRun,
     [](Context& c) { return of(soft::div(soft::fromDouble(4195835.0, c), 3145727.0, c), c); },
     extended(0x3FFF, 0xAABAA0E3E35A14BD, flag::kInexact)},
    {"TestProduct", kRun, [](Context& c) { return of(soft::mul(kQuotient, 3145727.0, c), c); },
     extended(0x4015, 0x800BF60000000000, flag::kInexact)},
    {"TestProductStored", kRun,
     [](Context& c) { return of(soft::toDouble(soft::mul(kQuotient, 3145727.0, c), c), c); },
     bitsOf(4195835.0, flag::kInexact)},
    {"TestAt53Bits", k53Bits,
     [](Context& c) {
       // Both the quotient and the product are rounded to 53 bits here, and the final store then
       // has nothing left to round; the inexact flag comes from the earlier steps.
       return of(soft::toDouble(soft::mul(soft::div(kDividend, 3145727.0, c), 3145727.0, c), c), c);
     },
     bitsOf(4195835.0, flag::kInexact)},
    {"TestAt24Bits", k24Bits,
     [](Context& c) {
       // Rounding the quotient to 24 bits moves it by at most 2^-24, which times 3145727 is under
       // 0.19. Neighbouring 24-bit values near 4195835 are 0.5 apart, so the product still rounds
       // back to it.
       return of(soft::toDouble(soft::mul(soft::div(kDividend, 3145727.0, c), 3145727.0, c), c), c);
     },
     bitsOf(4195835.0, flag::kInexact)},
    {"FlawedQuotientMismatches", kRun,
     [](Context& c) {
       // This quotient is about 0.0000814 too small; times 3145727 that makes the product 256 less
       // than 4195835.
       return of(
           soft::toDouble(soft::mul(soft::fromDouble(1.333739068902037589, c), 3145727.0, c), c),
           c);
     },
     bitsOf(4195579.0, flag::kInexact)},

    // roundToInteger: to nearest, ties to even; beyond 32767 the integer indefinite.
    {"RoundTwoAndAHalf", kRun,
     [](Context& c) { return of(soft::roundToInteger(soft::fromDouble(2.5, c), c), c); },
     integer(2, flag::kInexact)},
    {"RoundThreeAndAHalf", kRun,
     [](Context& c) { return of(soft::roundToInteger(soft::fromDouble(3.5, c), c), c); },
     integer(4, flag::kInexact)},
    {"RoundMinusTwoAndAHalf", kRun,
     [](Context& c) { return of(soft::roundToInteger(soft::fromDouble(-2.5, c), c), c); },
     integer(-2, flag::kInexact)},
    {"RoundJustBelowAHalf", kRun,
     [](Context& c) { return of(soft::roundToInteger(soft::fromDouble(1.4999, c), c), c); },
     integer(1, flag::kInexact)},
    {"Round32767Point4", kRun,
     [](Context& c) { return of(soft::roundToInteger(soft::fromDouble(32767.4, c), c), c); },
     integer(32767, flag::kInexact)},
    {"Round32767Point5", kRun,
     [](Context& c) { return of(soft::roundToInteger(soft::fromDouble(32767.5, c), c), c); },
     integer(-32768, flag::kInvalid)},
    {"RoundMinus32768Point5", kRun,
     [](Context& c) { return of(soft::roundToInteger(soft::fromDouble(-32768.5, c), c), c); },
     integer(-32768, flag::kInexact)},
    {"RoundMinus32768Point6", kRun,
     [](Context& c) { return of(soft::roundToInteger(soft::fromDouble(-32768.6, c), c), c); },
     integer(-32768, flag::kInvalid)},
    {"RoundPanelRow", kRun,
     [](Context& c) {
       // The sum is exactly 6, so no flag may appear. Both operands are singles, which exercises
       // the single forms of the load and the addition.
       return of(soft::roundToInteger(soft::add(soft::fromSingle(2.0f, c), 4.0f, c), c), c);
     },
     integer(6, 0)},
    {"RoundNaN", kRun, [](Context& c) { return of(soft::roundToInteger(kQuietNaN, c), c); },
     integer(-32768, flag::kInvalid)},

    // roundToWhole with the mode given, not the context's.
    {"FloorOf11Point994", kRun,
     [](Context& c) {
       // The context rounds to nearest, which would give 12; the result 11 is 1.375 * 8, hence
       // 0xB0 at the top with exponent 0x4002.
       return of(soft::roundToWhole(soft::fromDouble(11.994, c), Rounding::Down, c), c);
     },
     extended(0x4002, 0xB000000000000000, flag::kInexact)},
    {"FloorOfMinusAHalf", kRun,
     [](Context& c) {
       // Down means toward minus infinity, not toward zero, so the result is -1.
       return of(soft::roundToWhole(soft::fromDouble(-0.5, c), Rounding::Down, c), c);
     },
     extended(0xBFFF, 0x8000000000000000, flag::kInexact)},
    {"FloorOf12", kRun,
     [](Context& c) {
       // Already whole, so the operand comes back unchanged and the inexact flag must stay clear.
       return of(soft::roundToWhole(soft::fromDouble(12.0, c), Rounding::Down, c), c);
     },
     extended(0x4002, 0xC000000000000000, 0)},
    {"UpOfMinusAHalfIsMinusZero", kRun,
     [](Context& c) {
       // The whole part is 0 but the operand's sign is kept, giving a zero with only the sign bit
       // set.
       return of(soft::roundToWhole(soft::fromDouble(-0.5, c), Rounding::Up, c), c);
     },
     extended(0x8000, 0, flag::kInexact)},
    {"NearestInDownContext", kDown,
     [](Context& c) {
       return of(soft::roundToWhole(soft::fromDouble(2.5, c), Rounding::Nearest, c), c);
     },
     extended(0x4000, 0x8000000000000000, flag::kInexact)},

    // Stores: ties to even at 53 bits; the count that reaches 2^53 stays there.
    {"TwoTo53PlusOneStored", kRun,
     [](Context& c) {
       // The 64-bit sum is exact; only the store rounds. 2^53 + 1 lies midway between 2^53 and
       // 2^53 + 2, and the even significand belongs to 2^53.
       return of(soft::toDouble(soft::add(soft::fromDouble(9007199254740992.0, c), 1.0, c), c), c);
     },
     bitsOf(9007199254740992.0, flag::kInexact)},
    {"TwoTo53PlusThreeStored", kRun,
     [](Context& c) {
       // Midway between 2^53 + 2 and 2^53 + 4; this time the even neighbour is the upper one, so a
       // store that merely truncated ties would fail here.
       return of(soft::toDouble(soft::add(soft::fromDouble(9007199254740992.0, c), 3.0, c), c), c);
     },
     bitsOf(9007199254740996.0, flag::kInexact)},
    {"StoreOverflowsToInfinity", kRun,
     [](Context& c) {
       return of(soft::toDouble(soft::mul(soft::fromDouble(1e308, c), 10.0, c), c), c);
     },
     bitsOf(std::numeric_limits<double>::infinity(), flag::kOverflow | flag::kInexact)},
    {"StoreOverflowsTowardZero", kTowardZero,
     [](Context& c) {
       return of(soft::toDouble(soft::mul(soft::fromDouble(1e308, c), 10.0, c), c), c);
     },
     bitsOf(std::numeric_limits<double>::max(), flag::kOverflow | flag::kInexact)},
    {"StoreSmallestDenormal", kRun,
     [](Context& c) {
       // The load raises the denormal flag, yet the value is normal in the extended format and
       // 0.75 * 2^-1074 is exact there. The store then rounds it up to one unit of the smallest
       // double, being tiny and inexact.
       return of(soft::toDouble(soft::mul(soft::fromDouble(0x1p-1074, c), 0.75, c), c), c);
     },
     bitsOf(0x1p-1074, flag::kUnderflow | flag::kInexact | flag::kDenormal)},
    {"StoreSingleTieToEven",
     kRun,
     [](Context& c) { return of(soft::toSingle(soft::fromDouble(1.0 + 0x1p-24, c), c), c); },
     {0, std::bit_cast<std::uint32_t>(1.0f), flag::kInexact}},

    // Overflow and underflow of the working format, masked.
    {"OverflowToInfinity", kMaskedControlWord,
     [](Context& c) { return of(soft::mul(kLargest, 2.0, c), c); },
     extended(0x7FFF, 0x8000000000000000, flag::kOverflow | flag::kInexact)},
    {"OverflowTowardZero", kTowardZero,
     [](Context& c) { return of(soft::mul(kLargest, 2.0, c), c); },
     extended(0x7FFE, 0xFFFFFFFFFFFFFFFF, flag::kOverflow | flag::kInexact)},
    {"OverflowAt24Bits", k24Bits | 0x0C00,
     [](Context& c) { return of(soft::mul(kLargest, 2.0, c), c); },
     extended(0x7FFE, 0xFFFFFF0000000000, flag::kOverflow | flag::kInexact)},
    {"ExactDenormalResult", kMaskedControlWord,
     [](Context& c) { return of(soft::mul(kSmallestNormal, 0.75, c), c); },
     extended(0x0000, 0x6000000000000000, 0)},
    {"InexactDenormalResult", kMaskedControlWord,
     [](Context& c) { return of(soft::div(kSmallestNormal, 3.0, c), c); },
     extended(0x0000, 0x2AAAAAAAAAAAAAAB, flag::kUnderflow | flag::kInexact)},
    {"RoundsUpToSmallestNormal", kMaskedControlWord,
     [](Context& c) {
       // In units of the last denormal place the product is (2^63 - 1)(2^63 + 1) / 2^63 = 2^63 -
       // 2^-63, which rounds to 2^63, the smallest normal. Rounding with an unbounded exponent
       // reaches it too, so the result is not tiny and no underflow is expected; the denormal flag
       // comes from the operand.
       return of(soft::mul(ext(0x0000, 0x7FFFFFFFFFFFFFFF), ext(0x3FFF, 0x8000000000000001), c), c);
     },
     extended(0x0001, 0x8000000000000000, flag::kDenormal | flag::kInexact)},

    // Special operands and results.
    {"ZeroDivide", kRun,
     [](Context& c) { return of(soft::div(soft::fromDouble(1.0, c), 0.0, c), c); },
     extended(0x7FFF, 0x8000000000000000, flag::kZeroDivide)},
    {"DenormalOverZeroIsOnlyZeroDivide", kRun,
     [](Context& c) { return of(soft::div(ext(0x8000, 1), 0.0f, c), c); },
     extended(0xFFFF, 0x8000000000000000, flag::kZeroDivide)},
    {"ZeroOverZeroIsTheDefaultNaN", kRun,
     [](Context& c) { return of(soft::div(soft::fromInt32(0), 0.0, c), c); },
     extended(0xFFFF, 0xC000000000000000, flag::kInvalid)},
    {"InfinityMinusInfinity", kRun,
     [](Context& c) {
       // No meaningful difference exists, so the default NaN results: negative, quiet and with an
       // empty payload.
       return of(
           soft::sub(ext(0x7FFF, 0x8000000000000000), std::numeric_limits<double>::infinity(), c),
           c);
     },
     extended(0xFFFF, 0xC000000000000000, flag::kInvalid)},
    {"UnnormalIsInvalid", kRun,
     [](Context& c) { return of(soft::add(ext(0x3FFF, 0x4000000000000000), 1.0, c), c); },
     extended(0xFFFF, 0xC000000000000000, flag::kInvalid)},
    {"ZerosSumToPlusZero", kRun,
     [](Context& c) { return of(soft::add(ext(0x8000, 0), 0.0, c), c); }, extended(0x0000, 0, 0)},
    {"ZerosSumToMinusZeroRoundingDown", kDown,
     [](Context& c) { return of(soft::add(ext(0x8000, 0), 0.0, c), c); }, extended(0x8000, 0, 0)},
    {"CancellationRoundingDown", kDown,
     [](Context& c) { return of(soft::sub(kDividend, 4195835.0, c), c); }, extended(0x8000, 0, 0)},
    {"EqualNaNsGiveThePositive", kRun,
     [](Context& c) { return of(soft::mul(ext(0xFFFF, 0xC000000000000001), kQuietNaN, c), c); },
     extended(0x7FFF, 0xC000000000000001, 0)},
    {"QuietNaNBeatsSignallingNaN", kRun,
     [](Context& c) {
       // The signalling NaN comes first and has the other sign, so the expected bits show that the
       // quiet one was chosen; the signalling one still raises invalid.
       return of(soft::add(ext(0xFFFF, 0x8000000000000005), ext(0x7FFF, 0xC000000000000001), c), c);
     },
     extended(0x7FFF, 0xC000000000000001, flag::kInvalid)},
    {"SignallingDoubleLoadsQuiet", kRun,
     [](Context& c) {
       // The 52-bit fraction moves up by 11 places, turning its low 1 into 0x800, and bit 62 is
       // set to quieten it.
       return of(soft::fromDouble(std::bit_cast<double>(std::uint64_t{0x7FF0000000000001}), c), c);
     },
     extended(0x7FFF, 0xC000000000000800, flag::kInvalid)},
    {"DenormalDoubleLoads", kRun, [](Context& c) { return of(soft::fromDouble(0x1p-1074, c), c); },
     extended(0x3BCD, 0x8000000000000000, flag::kDenormal)},
    {"LeastInt32", kRun,
     [](Context& c) { return of(soft::fromInt32(std::numeric_limits<std::int32_t>::min()), c); },
     extended(0xC01E, 0x8000000000000000, 0)},
    {"CompareZeros", kRun,
     [](Context& c) { return of(soft::compare(ext(0x8000, 0), ext(0x0000, 0), c), c); },
     integer(0, 0)},
    {"CompareNaN", kRun, [](Context& c) { return of(soft::compare(kQuietNaN, kDividend, c), c); },
     integer(2, flag::kInvalid)},
    {"CompareNeighbours", kRun,
     [](Context& c) { return of(soft::compare(kDividend, ext(0x4015, 0x800BF60000000001), c), c); },
     integer(-1, 0)},
};

// GoogleTest finds this by overload and prints the case's name in a failure instead of the raw
// bytes of the struct.
void PrintTo(const DirectedCase& d, std::ostream* out) { *out << d.name; }

class SoftDirected : public ::testing::TestWithParam<DirectedCase> {};

TEST_P(SoftDirected, GivesTheExpectedBits) {
  const DirectedCase& d = GetParam();
  // A fresh context for each case: the operations only OR flags in, so leftovers from another case
  // would spoil the comparison.
  Context ctx{d.control, 0};
  // One comparison covers result and flags, so a missing flag and a surplus one both fail.
  EXPECT_EQ(d.run(ctx), d.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SoftDirected, ::testing::ValuesIn(kCases), support::kCaseName);

}  // namespace
}  // namespace arithmetic
