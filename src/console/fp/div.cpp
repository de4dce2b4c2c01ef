// Division of the software path.
#include "console/fp/soft.h"
#include "console/fp/soft_internal.h"

namespace console::fp::soft {
namespace {

using namespace internal;

// a / b for operands taken apart.
Ext80 divide(const Operand& a, const Operand& b, Context& ctx) {
  const bool signZ = a.sign != b.sign;
  if (a.kind == Kind::Finite && b.kind == Kind::Finite) [[likely]] {
    if (a.denormal || b.denormal) ctx.flags |= kDenormal;
    // A 64-bit quotient with bit 63 set: the dividend is scaled by 2^63 or 2^64.
    std::int32_t expZ = a.exp - b.exp + kBias;
    int scale = 64;
    if (a.sig >= b.sig) {
      scale = 63;
    } else {
      --expZ;
    }
    const U128 dividend = U128(a.sig) << scale;
    const auto quotient = static_cast<std::uint64_t>(dividend / b.sig);
    const auto remainder = static_cast<std::uint64_t>(dividend - U128(quotient) * b.sig);
    return roundPackExt(signZ, expZ, quotient, extraOfRemainder(remainder, b.sig), ctx);
  }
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
  return packExt80(signZ, 0, 0);
}

}  // namespace

Ext80 div(Ext80 a, Ext80 b, Context& ctx) { return divide(unpack(a), unpack(b), ctx); }
Ext80 div(Ext80 a, double b, Context& ctx) { return divide(unpack(a), unpack(b), ctx); }
Ext80 div(Ext80 a, float b, Context& ctx) { return divide(unpack(a), unpack(b), ctx); }

}  // namespace console::fp::soft
