// Addition and subtraction of the software path.
#include <bit>
#include <utility>

#include "console/fp/soft.h"
#include "console/fp/soft_internal.h"

namespace console::fp::soft {
namespace {

using namespace internal;

// |a| + |b| with the sign `signZ`; both finite.
Ext80 addMagnitudes(bool signZ, Operand a, Operand b, Context& ctx) {
  if (a.exp < b.exp) std::swap(a, b);
  const std::int32_t expDiff = a.exp - b.exp;
  if (expDiff == 0) {
    const U128 sum = U128(a.sig) + b.sig;
    return roundPackExt(signZ, a.exp + 1, static_cast<std::uint64_t>(sum >> 1),
                        static_cast<std::uint64_t>(sum) << 63, ctx);
  }
  const U128 sigA = U128(a.sig) << 64;
  U128 sum = sigA + shiftRightJam(U128(b.sig) << 64, expDiff);
  std::int32_t expZ = a.exp;
  if (sum < sigA) {
    sum = (sum >> 1) | (sum & 1) | (U128(kIntegerBit) << 64);
    ++expZ;
  }
  return roundPackExt(signZ, expZ, static_cast<std::uint64_t>(sum >> 64),
                      static_cast<std::uint64_t>(sum), ctx);
}

// a + b for finite operands of opposite signs.
Ext80 subMagnitudes(Operand a, Operand b, Context& ctx) {
  if (a.exp < b.exp || (a.exp == b.exp && a.sig < b.sig)) std::swap(a, b);
  const std::int32_t expDiff = a.exp - b.exp;
  if (expDiff == 0) {
    const std::uint64_t diff = a.sig - b.sig;
    if (diff == 0) return packExt80(ctx.rounding() == Rounding::Down, 0, 0);
    const int shift = std::countl_zero(diff);
    return roundPackExt(a.sign, a.exp - shift, diff << shift, 0, ctx);
  }
  U128 diff = (U128(a.sig) << 64) - shiftRightJam(U128(b.sig) << 64, expDiff);
  const auto high = static_cast<std::uint64_t>(diff >> 64);
  const int shift = high != 0 ? std::countl_zero(high)
                              : 64 + std::countl_zero(static_cast<std::uint64_t>(diff));
  diff <<= shift;
  return roundPackExt(a.sign, a.exp - shift, static_cast<std::uint64_t>(diff >> 64),
                      static_cast<std::uint64_t>(diff), ctx);
}

// a + b, or a - b when `negateB`, for operands taken apart.
Ext80 addOperands(const Operand& a, Operand b, bool negateB, Context& ctx) {
  if (a.kind == Kind::Finite && b.kind == Kind::Finite) [[likely]] {
    if (a.denormal || b.denormal) ctx.flags |= kDenormal;
    b.sign = b.sign != negateB;
    return a.sign == b.sign ? addMagnitudes(a.sign, a, b, ctx) : subMagnitudes(a, b, ctx);
  }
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
  const Operand& x = a.kind == Kind::Zero ? b : a;
  return roundPackExt(x.sign, x.exp, x.sig, 0, ctx);
}

}  // namespace

Ext80 add(Ext80 a, Ext80 b, Context& ctx) { return addOperands(unpack(a), unpack(b), false, ctx); }
Ext80 add(Ext80 a, double b, Context& ctx) { return addOperands(unpack(a), unpack(b), false, ctx); }
Ext80 add(Ext80 a, float b, Context& ctx) { return addOperands(unpack(a), unpack(b), false, ctx); }
Ext80 sub(Ext80 a, Ext80 b, Context& ctx) { return addOperands(unpack(a), unpack(b), true, ctx); }
Ext80 sub(Ext80 a, double b, Context& ctx) { return addOperands(unpack(a), unpack(b), true, ctx); }
Ext80 sub(Ext80 a, float b, Context& ctx) { return addOperands(unpack(a), unpack(b), true, ctx); }

}  // namespace console::fp::soft
