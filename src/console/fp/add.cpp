// Addition and subtraction of the software path.
#include <bit>
#include <utility>

#include "console/fp/soft.h"
#include "console/fp/soft_internal.h"

namespace console::fp::soft {
namespace {

using namespace internal;

// sig * 2^-count (count at least 1) as the word above the point and the extra word below it,
// the bits below the extra word ORed into its bit 0.
struct Shifted {
  std::uint64_t sig;
  std::uint64_t extra;
};
[[gnu::always_inline]] inline Shifted shiftRightJamExtra(std::uint64_t sig, std::int32_t count) {
  if (count < 64) return {sig >> count, sig << (64 - count)};
  if (count == 64) return {0, sig};
  if (count < 128) {
    return {0, (sig >> (count - 64)) | ((sig << (128 - count)) != 0 ? 1u : 0u)};
  }
  return {0, 1};
}

// |a| + |b| with the sign `signZ`; both finite (bit 63 of both significands set).
[[gnu::always_inline]] inline Ext80 addMagnitudes(bool signZ, std::int32_t expA, std::uint64_t sigA,
                                                  std::int32_t expB, std::uint64_t sigB,
                                                  Context& ctx) {
  if (expA < expB) {
    std::swap(expA, expB);
    std::swap(sigA, sigB);
  }
  if (expA == expB) {
    const std::uint64_t sum = sigA + sigB;  // the carry is certain: both have bit 63 set
    return roundPackExt(signZ, expA + 1, (sum >> 1) | kIntegerBit, sum << 63, ctx);
  }
  const Shifted b = shiftRightJamExtra(sigB, expA - expB);
  const std::uint64_t sum = sigA + b.sig;
  if (sum < sigA) {
    const std::uint64_t extra = (sum << 63) | (b.extra >> 1) | (b.extra & 1);
    return roundPackExt(signZ, expA + 1, (sum >> 1) | kIntegerBit, extra, ctx);
  }
  return roundPackExt(signZ, expA, sum, b.extra, ctx);
}

// a - b for finite a and b of the same sign `signA` (bit 63 of both significands set): the
// difference of their magnitudes.
[[gnu::always_inline]] inline Ext80 subMagnitudes(bool signA, std::int32_t expA, std::uint64_t sigA,
                                                  std::int32_t expB, std::uint64_t sigB,
                                                  Context& ctx) {
  if (expA < expB || (expA == expB && sigA < sigB)) {
    std::swap(expA, expB);
    std::swap(sigA, sigB);
    signA = !signA;
  }
  if (expA == expB) {
    const std::uint64_t diff = sigA - sigB;
    if (diff == 0) return packExt80(ctx.rounding() == Rounding::Down, 0, 0);
    const int shift = std::countl_zero(diff);
    return roundPackExt(signA, expA - shift, diff << shift, 0, ctx);
  }
  const Shifted b = shiftRightJamExtra(sigB, expA - expB);
  const std::uint64_t low = 0 - b.extra;
  const std::uint64_t high = sigA - b.sig - (b.extra != 0 ? 1 : 0);
  if (high & kIntegerBit) return roundPackExt(signA, expA, high, low, ctx);
  if (high == 0) {
    // Only when the exponents differ by one, and then the difference is exact.
    const int shift = std::countl_zero(low);
    return roundPackExt(signA, expA - 64 - shift, low << shift, 0, ctx);
  }
  const int shift = std::countl_zero(high);
  return roundPackExt(signA, expA - shift, (high << shift) | (low >> (64 - shift)), low << shift,
                      ctx);
}

// a + b for finite operands, b's sign already that of the addend.
[[gnu::always_inline]] inline Ext80 addFinite(bool signA, std::int32_t expA, std::uint64_t sigA,
                                              bool signB, std::int32_t expB, std::uint64_t sigB,
                                              Context& ctx) {
  if (signA == signB) return addMagnitudes(signA, expA, sigA, expB, sigB, ctx);
  return subMagnitudes(signA, expA, sigA, expB, sigB, ctx);
}

// a + b, or a - b when `negateB`, for any operands, taken apart.
Ext80 addOperands(const Operand& a, Operand b, bool negateB, Context& ctx) {
  if (isNaNOrUnsupported(a.kind) || isNaNOrUnsupported(b.kind)) return propagateNaN(a, b, ctx);
  b.sign = b.sign != negateB;
  if (a.kind == Kind::Infinity && b.kind == Kind::Infinity && a.sign != b.sign) {
    return invalid(ctx);
  }
  if (a.denormal || b.denormal) ctx.flags |= kDenormal;
  if (a.kind == Kind::Infinity) return packExt80(a.sign, kMaxExponent, kIntegerBit);
  if (b.kind == Kind::Infinity) return packExt80(b.sign, kMaxExponent, kIntegerBit);
  if (a.kind == Kind::Zero && b.kind == Kind::Zero) {
    const bool signZ = a.sign == b.sign ? a.sign : ctx.rounding() == Rounding::Down;
    return packExt80(signZ, 0, 0);
  }
  // One zero: the other operand, rounded to the precision in force.
  if (a.kind == Kind::Zero) return roundPackExt(b.sign, b.exp, b.sig, 0, ctx);
  if (b.kind == Kind::Zero) return roundPackExt(a.sign, a.exp, a.sig, 0, ctx);
  return addFinite(a.sign, a.exp, a.sig, b.sign, b.exp, b.sig, ctx);
}

// The operation for operands that are not both normal.
template <typename B>
[[gnu::noinline]] Ext80 addSpecial(Ext80 a, B b, bool negateB, Context& ctx) {
  return addOperands(unpack(a), unpack(b), negateB, ctx);
}

template <typename B>
Ext80 addAny(Ext80 a, B b, bool negateB, Context& ctx) {
  Normal x;
  Normal y;
  if (normalOf(a, x) && normalOf(b, y)) [[likely]] {
    return addFinite(x.sign, x.exp, x.sig, y.sign != negateB, y.exp, y.sig, ctx);
  }
  return addSpecial(a, b, negateB, ctx);
}

}  // namespace

Ext80 add(Ext80 a, Ext80 b, Context& ctx) { return addAny(a, b, false, ctx); }
Ext80 add(Ext80 a, double b, Context& ctx) { return addAny(a, b, false, ctx); }
Ext80 add(Ext80 a, float b, Context& ctx) { return addAny(a, b, false, ctx); }
Ext80 sub(Ext80 a, Ext80 b, Context& ctx) { return addAny(a, b, true, ctx); }
Ext80 sub(Ext80 a, double b, Context& ctx) { return addAny(a, b, true, ctx); }
Ext80 sub(Ext80 a, float b, Context& ctx) { return addAny(a, b, true, ctx); }

}  // namespace console::fp::soft
