// Addition and subtraction of the software path.
#include "arithmetic/soft.h"
#include "arithmetic/soft_fast.h"

namespace arithmetic::soft {
namespace {

using namespace internal;

// a + b, or a - b when `negateB`, for any operands, taken apart.
Ext80 addOperands(const Operand& a, Operand b, bool negateB, Context& ctx) {
  // Checked before b's sign is flipped, so propagateNaN receives both operands as they came in,
  // even for a subtraction.
  if (isNaNOrUnsupported(a.kind) || isNaNOrUnsupported(b.kind)) return propagateNaN(a, b, ctx);
  // From here on a subtraction is an addition: 5 - 3 goes on as 5 + (-3), and the cases below need
  // only compare signs.
  b.sign = b.sign != negateB;
  if (a.kind == Kind::Infinity && b.kind == Kind::Infinity && a.sign != b.sign) {
    return invalid(ctx);
  }
  // Comes after the NaN and opposite-infinity returns, which therefore leave this flag alone, but
  // before the infinity returns, so infinity plus a denormal still raises it.
  if (a.denormal || b.denormal) ctx.flags |= flag::kDenormal;
  // Two infinities that get this far have the same sign, so either one gives the result.
  if (a.kind == Kind::Infinity) return packExt80(a.sign, kMaxExponent, kIntegerBit);
  if (b.kind == Kind::Infinity) return packExt80(b.sign, kMaxExponent, kIntegerBit);
  if (a.kind == Kind::Zero && b.kind == Kind::Zero) {
    // Zeros of unlike sign sum to +0, except when rounding down, which gives -0; (-0) + (-0) stays
    // -0.
    const bool signZ = a.sign == b.sign ? a.sign : ctx.rounding() == Rounding::Down;
    return packExt80(signZ, 0, 0);
  }
  // One zero: the other operand, rounded to the precision in force.
  if (a.kind == Kind::Zero) return roundPackExt(b.sign, b.exp, b.sig, 0, ctx);
  if (b.kind == Kind::Zero) return roundPackExt(a.sign, a.exp, a.sig, 0, ctx);
  return addFinite(a.sign, a.exp, a.sig, b.sign, b.exp, b.sig, ctx);
}

}  // namespace

namespace internal {

Ext80 addSpecial(Ext80 a, Ext80 b, bool negateB, Context& ctx) {
  return addOperands(unpack(a), unpack(b), negateB, ctx);
}
Ext80 addSpecial(Ext80 a, DoubleBits b, bool negateB, Context& ctx) {
  return addOperands(unpack(a), unpack(b), negateB, ctx);
}
Ext80 addSpecial(Ext80 a, SingleBits b, bool negateB, Context& ctx) {
  return addOperands(unpack(a), unpack(b), negateB, ctx);
}

}  // namespace internal

Ext80 add(Ext80 a, Ext80 b, Context& ctx) { return fast::add(a, b, ctx); }
Ext80 add(Ext80 a, double b, Context& ctx) { return fast::add(a, operandOf(b), ctx); }
Ext80 add(Ext80 a, float b, Context& ctx) { return fast::add(a, operandOf(b), ctx); }
Ext80 sub(Ext80 a, Ext80 b, Context& ctx) { return fast::sub(a, b, ctx); }
Ext80 sub(Ext80 a, double b, Context& ctx) { return fast::sub(a, operandOf(b), ctx); }
Ext80 sub(Ext80 a, float b, Context& ctx) { return fast::sub(a, operandOf(b), ctx); }

}  // namespace arithmetic::soft
