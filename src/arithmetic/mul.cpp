// Multiplication of the software path.
#include "arithmetic/soft.h"
#include "arithmetic/soft_fast.h"

namespace arithmetic::soft {
namespace {

using namespace internal;

// a * b for any operands, taken apart.
Ext80 multiply(const Operand& a, const Operand& b, Context& ctx) {
  // Exclusive or of the signs, settled first because the infinite, zero and finite results all use
  // it.
  const bool signZ = a.sign != b.sign;
  // NaNs go first: a NaN times a denormal returns here without raising the denormal flag.
  if (isNaNOrUnsupported(a.kind) || isNaNOrUnsupported(b.kind)) return propagateNaN(a, b, ctx);
  // Has to precede the infinity and zero returns below, since either would accept this pair.
  if ((a.kind == Kind::Infinity && b.kind == Kind::Zero) ||
      (a.kind == Kind::Zero && b.kind == Kind::Infinity)) {
    return invalid(ctx);
  }
  // Raised before the infinity and zero returns, so a denormal times infinity still reports it.
  if (a.denormal || b.denormal) ctx.flags |= flag::kDenormal;
  if (a.kind == Kind::Infinity || b.kind == Kind::Infinity) {
    return packExt80(signZ, kMaxExponent, kIntegerBit);
  }
  // Zero keeps the product's sign: -3 times +0 gives -0.
  if (a.kind == Kind::Zero || b.kind == Kind::Zero) return packExt80(signZ, 0, 0);
  return multiplyFinite(signZ, a.exp, a.sig, b.exp, b.sig, ctx);
}

}  // namespace

namespace internal {

Ext80 multiplySpecial(Ext80 a, Ext80 b, Context& ctx) {
  return multiply(unpack(a), unpack(b), ctx);
}
// b is unpacked straight from its double bits, with no fromDouble beforehand.
Ext80 multiplySpecial(Ext80 a, DoubleBits b, Context& ctx) {
  return multiply(unpack(a), unpack(b), ctx);
}
Ext80 multiplySpecial(Ext80 a, SingleBits b, Context& ctx) {
  return multiply(unpack(a), unpack(b), ctx);
}

}  // namespace internal

Ext80 mul(Ext80 a, Ext80 b, Context& ctx) { return fast::mul(a, b, ctx); }
Ext80 mul(Ext80 a, double b, Context& ctx) { return fast::mul(a, operandOf(b), ctx); }
Ext80 mul(Ext80 a, float b, Context& ctx) { return fast::mul(a, operandOf(b), ctx); }

}  // namespace arithmetic::soft
