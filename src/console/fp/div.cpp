// Division of the software path.
#include "console/fp/soft.h"
#include "console/fp/soft_internal.h"

namespace console::fp::soft {
namespace {

using namespace internal;

// a / b for finite operands (bit 63 of both significands set).
[[gnu::always_inline]] inline Ext80 divideFinite(bool signZ, std::int32_t expA, std::uint64_t sigA,
                                                 std::int32_t expB, std::uint64_t sigB,
                                                 Context& ctx) {
  // A 64-bit quotient with bit 63 set: the dividend is scaled by 2^63 or 2^64.
  std::int32_t expZ = expA - expB + kBias;
  int scale = 63;
  if (sigA < sigB) {
    scale = 64;
    --expZ;
  }
  const U128 dividend = U128(sigA) << scale;
  const auto quotient = static_cast<std::uint64_t>(dividend / sigB);
  const auto remainder = static_cast<std::uint64_t>(dividend) - quotient * sigB;
  return roundPackExt(signZ, expZ, quotient, extraOfRemainder(remainder, sigB), ctx);
}

// a / b for any operands, taken apart.
Ext80 divide(const Operand& a, const Operand& b, Context& ctx) {
  const bool signZ = a.sign != b.sign;
  if (isNaNOrUnsupported(a.kind) || isNaNOrUnsupported(b.kind)) return propagateNaN(a, b, ctx);
  if (a.kind == b.kind && (a.kind == Kind::Infinity || a.kind == Kind::Zero)) return invalid(ctx);
  // Division by zero comes before the denormal-operand check.
  if (b.kind == Kind::Zero && a.kind == Kind::Finite) {
    ctx.flags |= kZeroDivide;
    return packExt80(signZ, kMaxExponent, kIntegerBit);
  }
  if (a.denormal || b.denormal) ctx.flags |= kDenormal;
  if (a.kind == Kind::Infinity || b.kind == Kind::Zero) {
    return packExt80(signZ, kMaxExponent, kIntegerBit);
  }
  // A zero dividend or an infinite divisor.
  if (a.kind == Kind::Zero || b.kind == Kind::Infinity) return packExt80(signZ, 0, 0);
  return divideFinite(signZ, a.exp, a.sig, b.exp, b.sig, ctx);
}

// The operation for operands that are not both normal.
template <typename B>
[[gnu::noinline]] Ext80 divideSpecial(Ext80 a, B b, Context& ctx) {
  return divide(unpack(a), unpack(b), ctx);
}

template <typename B>
Ext80 divAny(Ext80 a, B b, Context& ctx) {
  Normal x;
  Normal y;
  if (normalOf(a, x) && normalOf(b, y)) [[likely]] {
    return divideFinite(x.sign != y.sign, x.exp, x.sig, y.exp, y.sig, ctx);
  }
  return divideSpecial(a, b, ctx);
}

}  // namespace

Ext80 div(Ext80 a, Ext80 b, Context& ctx) { return divAny(a, b, ctx); }
Ext80 div(Ext80 a, double b, Context& ctx) { return divAny(a, b, ctx); }
Ext80 div(Ext80 a, float b, Context& ctx) { return divAny(a, b, ctx); }

}  // namespace console::fp::soft
