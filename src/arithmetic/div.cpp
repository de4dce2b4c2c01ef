// Division of the software path.
#include "arithmetic/soft.h"
#include "arithmetic/soft_fast.h"

namespace arithmetic::soft {
namespace {

using namespace internal;

// a / b for any operands, taken apart.
Ext80 divide(const Operand& a, const Operand& b, Context& ctx) {
  const bool signZ = a.sign != b.sign;
  if (isNaNOrUnsupported(a.kind) || isNaNOrUnsupported(b.kind)) return propagateNaN(a, b, ctx);
  if (a.kind == b.kind && (a.kind == Kind::Infinity || a.kind == Kind::Zero)) return invalid(ctx);
  // Division by zero comes before the denormal-operand check.
  if (b.kind == Kind::Zero && a.kind == Kind::Finite) {
    ctx.flags |= flag::kZeroDivide;
    return packExt80(signZ, kMaxExponent, kIntegerBit);
  }
  if (a.denormal || b.denormal) ctx.flags |= flag::kDenormal;
  if (a.kind == Kind::Infinity || b.kind == Kind::Zero) {
    return packExt80(signZ, kMaxExponent, kIntegerBit);
  }
  // A zero dividend or an infinite divisor.
  if (a.kind == Kind::Zero || b.kind == Kind::Infinity) return packExt80(signZ, 0, 0);
  return divideFinite(signZ, a.exp, a.sig, b.exp, b.sig, ctx);
}

}  // namespace

namespace internal {

Ext80 divideSpecial(Ext80 a, Ext80 b, Context& ctx) { return divide(unpack(a), unpack(b), ctx); }
Ext80 divideSpecial(Ext80 a, DoubleBits b, Context& ctx) {
  return divide(unpack(a), unpack(b), ctx);
}
Ext80 divideSpecial(Ext80 a, SingleBits b, Context& ctx) {
  return divide(unpack(a), unpack(b), ctx);
}

}  // namespace internal

Ext80 div(Ext80 a, Ext80 b, Context& ctx) { return fast::div(a, b, ctx); }
Ext80 div(Ext80 a, double b, Context& ctx) { return fast::div(a, operandOf(b), ctx); }
Ext80 div(Ext80 a, float b, Context& ctx) { return fast::div(a, operandOf(b), ctx); }

}  // namespace arithmetic::soft
