// The one rounding routine of the software path.
#include "arithmetic/soft_internal.h"

namespace arithmetic::soft::internal {
namespace {

// The increment that rounds v at `mask` in `mode`, before truncation.
U128 incrementOf(Rounding mode, bool sign, U128 mask) {
  switch (mode) {
    // Half a unit in the last kept place: 2^63 when mask is 2^64 - 1. Ties get carried upward too,
    // so roundPack must then clear the lowest kept bit to make them even.
    case Rounding::Nearest: return (mask >> 1) + 1;
    case Rounding::Up: return sign ? 0 : mask;
    case Rounding::Down: return sign ? mask : 0;
    case Rounding::TowardZero: break;
  }
  return 0;
}

}  // namespace

Rounded roundPack(bool sign, std::int32_t exp, std::uint64_t sig, std::uint64_t extra,
                  const Format& format, Context& ctx) {
  const Rounding mode = ctx.rounding();
  const U128 mask = (U128(format.roundMask) << 64) | ~std::uint64_t{0};
  const U128 half = (mask >> 1) + 1;
  const U128 increment = incrementOf(mode, sign, mask);
  U128 v = (U128(sig) << 64) | extra;

  if (exp < format.minExp) {
    // Tiny unless rounding at an unbounded exponent would carry up to the smallest normal.
    const bool carriesToNormal = exp == format.minExp - 1 && v + increment < v;
    const bool tiny = !carriesToNormal;
    // Bits shifted out must leave a trace in the lowest bit, or an inexact result would look exact
    // and a value just above a tie would look like one.
    v = shiftRightJam(v, format.minExp - exp);
    exp = format.minExp;
    const U128 roundBits = v & mask;
    if (roundBits != 0) {
      ctx.flags |= flag::kInexact;
      if (tiny) ctx.flags |= flag::kUnderflow;
    } else if (tiny && !(ctx.control & flag::kUnderflow)) {
      ctx.flags |= flag::kUnderflow;
    }
    // The shift left the top bit clear, so this sum cannot wrap; a carry into that bit gives the
    // smallest normal, already at the right exponent.
    v = (v + increment) & ~mask;
    if (mode == Rounding::Nearest && roundBits == half) v &= ~(mask + 1);
    return {static_cast<std::uint64_t>(v >> 64), exp, sign};
  }

  const U128 roundBits = v & mask;
  if (roundBits != 0) {
    ctx.flags |= flag::kInexact;
    const U128 sum = v + increment;
    // Wrapping means that every kept bit was one: the significand becomes 1.0 and the exponent
    // rises by one.
    if (sum < v) {
      v = U128(kIntegerBit) << 64;
      ++exp;
    } else {
      v = sum & ~mask;
      if (mode == Rounding::Nearest && roundBits == half) v &= ~(mask + 1);
    }
  }
  // Tested after rounding, since the carry above can itself push exp past the maximum.
  if (exp > format.maxExp) {
    ctx.flags |= flag::kOverflow | flag::kInexact;
    const bool toInfinity = mode == Rounding::Nearest || (mode == Rounding::Up && !sign) ||
                            (mode == Rounding::Down && sign);
    if (toInfinity) return {kIntegerBit, format.maxExp + 1, sign};
    // The largest finite value at this precision: a roundMask of 0xFFFFFFFFFF gives
    // 0xFFFFFF0000000000.
    return {~format.roundMask, format.maxExp, sign};
  }
  return {static_cast<std::uint64_t>(v >> 64), exp, sign};
}

Ext80 roundPackExtended(bool sign, std::int32_t exp, std::uint64_t sig, std::uint64_t extra,
                        Context& ctx) {
  // Precision control narrows the significand only; the exponent range stays that of the extended
  // format.
  return packRounded(roundPack(sign, exp, sig, extra, Format{roundMaskOf(ctx), 1, 0x7FFE}, ctx));
}

}  // namespace arithmetic::soft::internal
