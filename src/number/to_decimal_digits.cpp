#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "arithmetic/soft.h"
#include "arithmetic/uint128.h"
#include "number/decimal_digits.h"
#include "number/powers_of_ten.h"

namespace number {
namespace {

using arithmetic::Uint128;

// A binary fraction in units of 2^-72, with room above it for one decimal digit.
using Fraction72 = Uint128;
constexpr int kFractionBits = 72;
constexpr Fraction72 kFractionMask = (Fraction72{1} << kFractionBits) - 1;

// T = 1 - 922·2^-64: a scaled value at or above it would give a first digit of 10.
constexpr arithmetic::Ext80 kBelowOne = {0xFFFFFFFFFFFFFC66, 0x3FFE};
// 922·2^-64 in units of 2^-72: a little less than half a unit of the 16th digit.
constexpr Fraction72 kDigitBias = 922 << 8;
constexpr int kDigitCount = 16;

// k0 from the biased exponent and the top 8 significand bits of a: 0.1 <= a·10^-k0 < 1.07.
int estimateExponent(arithmetic::Ext80 a) {
  const std::int64_t biased = arithmetic::exponentOf(a);
  const std::int64_t top = static_cast<std::int64_t>(a.significand >> 56);
  const std::int64_t s = 19728 * biased + 77 * (biased / 256) + 154 * top - 4852;
  return static_cast<int>(s / 65536 - 4931);
}

// a·10^-k0 by at most three table constants, the smallest power first.
arithmetic::Ext80 scale(arithmetic::Ext80 a, int k0, arithmetic::Context& ctx) {
  const int j = std::abs(k0);
  const int units = j % 8;
  const int eights = (j / 8) % 8;
  const int sixtyFours = j / 64;
  const bool up = k0 < 0;
  if (units != 0)
    a = arithmetic::soft::mul(a, (up ? detail::kTenUp1 : detail::kTenDown1)[units - 1], ctx);
  if (eights != 0)
    a = arithmetic::soft::mul(a, (up ? detail::kTenUp8 : detail::kTenDown8)[eights - 1], ctx);
  if (sixtyFours != 0) {
    a = arithmetic::soft::mul(a, (up ? detail::kTenUp64 : detail::kTenDown64)[sixtyFours - 1], ctx);
  }
  return a;
}

// Whether the positive values a and b have a >= b.
bool atLeast(arithmetic::Ext80 a, arithmetic::Ext80 b) {
  return a.signExponent != b.signExponent ? a.signExponent > b.signExponent
                                          : a.significand >= b.significand;
}

// ⌊f·2^72⌋ plus the digit bias, plus 2^8 more when the highest bit dropped was 1; 0 < f < T.
Fraction72 toFraction(arithmetic::Ext80 f) {
  // f·2^72 = significand·2^shift; f < 1 keeps shift <= 8, and f >= 0.1·T keeps it >= 5, so for
  // the values the scaling gives no bit is dropped and the extra 2^8 stays 0.
  const int shift = arithmetic::exponentOf(f) - (16383 + 63 - kFractionBits);
  const Uint128 wide = Uint128{f.significand} << 64;
  const int drop = 64 - shift;
  Fraction72 fraction = (wide >> drop) + kDigitBias;
  if (((wide >> (drop - 1)) & 1) != 0) fraction += 1 << 8;
  return fraction;
}

}  // namespace

DecimalDigits toDecimalDigits(double x) {
  if (x == 0) return DecimalDigits{' ', "0", 1};

  arithmetic::Context ctx{arithmetic::kMaskedControlWord, 0};
  DecimalDigits result{std::signbit(x) ? '-' : ' ', "", 0};
  arithmetic::Ext80 f = arithmetic::soft::fromDouble(x, ctx);
  f.signExponent &= 0x7FFF;

  // Scale into [0.1·T, T) and find the decimal exponent.
  int k = estimateExponent(f);
  f = scale(f, k, ctx);
  if (atLeast(f, kBelowOne)) {
    f = arithmetic::soft::mul(f, detail::kOneTenth, ctx);
    ++k;
  }
  result.exponent = static_cast<std::int16_t>(k);

  // Sixteen digits off the fixed-point fraction.
  Fraction72 fraction = toFraction(f);
  for (int i = 0; i < kDigitCount; ++i) {
    fraction *= 10;
    result.digits += static_cast<char>('0' + static_cast<int>(fraction >> kFractionBits));
    fraction &= kFractionMask;
  }
  result.digits.erase(result.digits.find_last_not_of('0') + 1);
  return result;
}

}  // namespace number
