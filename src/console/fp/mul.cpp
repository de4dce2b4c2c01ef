// Multiplication of the software path.
#include "console/fp/soft.h"
#include "console/fp/soft_internal.h"

namespace console::fp::soft {
namespace {

using namespace internal;

// a * b for finite operands (bit 63 of both significands set).
[[gnu::always_inline]] inline Ext80 multiplyFinite(bool signZ, std::int32_t expA,
                                                   std::uint64_t sigA, std::int32_t expB,
                                                   std::uint64_t sigB, Context& ctx) {
  // Both factors are at least 2^63 and below 2^64, so the product's leading bit is 127 or 126.
  const U128 product = U128(sigA) * sigB;
  // The 1 added presumes bit 127: 1.5 * 1.5 gives exponent kBias + 1 and significand 1.125, which
  // is 2.25.
  std::int32_t expZ = expA + expB - kBias + 1;
  auto sigZ = static_cast<std::uint64_t>(product >> 64);
  auto extra = static_cast<std::uint64_t>(product);
  // With bit 126 leading, one shift is enough: 1.0 * 1.0 gives sigZ 2^62, which becomes 2^63 with
  // the exponent back at kBias. The top bit of extra moves up, so that no bit is lost before
  // rounding.
  if (!(sigZ & kIntegerBit)) {
    sigZ = (sigZ << 1) | (extra >> 63);
    extra <<= 1;
    --expZ;
  }
  return roundPackExt(signZ, expZ, sigZ, extra, ctx);
}

// a * b for any operands, taken apart.
Ext80 multiply(const Operand& a, const Operand& b, Context& ctx) {
  const bool signZ = a.sign != b.sign;
  if (isNaNOrUnsupported(a.kind) || isNaNOrUnsupported(b.kind)) return propagateNaN(a, b, ctx);
  // This must come before the separate infinity and zero returns below, since either would
  // otherwise claim the pair.
  if ((a.kind == Kind::Infinity && b.kind == Kind::Zero) ||
      (a.kind == Kind::Zero && b.kind == Kind::Infinity)) {
    return invalid(ctx);
  }
  // A denormal times an infinity or a zero raises the flag too, as those returns come later.
  if (a.denormal || b.denormal) ctx.flags |= kDenormal;
  if (a.kind == Kind::Infinity || b.kind == Kind::Infinity) {
    return packExt80(signZ, kMaxExponent, kIntegerBit);
  }
  if (a.kind == Kind::Zero || b.kind == Kind::Zero) return packExt80(signZ, 0, 0);
  return multiplyFinite(signZ, a.exp, a.sig, b.exp, b.sig, ctx);
}

// The operation for operands that are not both normal.
template <typename B>
[[gnu::noinline]] Ext80 multiplySpecial(Ext80 a, B b, Context& ctx) {
  return multiply(unpack(a), unpack(b), ctx);
}

template <typename B>
Ext80 mulAny(Ext80 a, B b, Context& ctx) {
  Normal x;
  Normal y;
  // If a is not normal, y is never filled in, so the slow path starts again from the original
  // operands.
  if (normalOf(a, x) && normalOf(b, y)) [[likely]] {
    return multiplyFinite(x.sign != y.sign, x.exp, x.sig, y.exp, y.sig, ctx);
  }
  return multiplySpecial(a, b, ctx);
}

}  // namespace

Ext80 mul(Ext80 a, Ext80 b, Context& ctx) { return mulAny(a, b, ctx); }
Ext80 mul(Ext80 a, double b, Context& ctx) { return mulAny(a, b, ctx); }
Ext80 mul(Ext80 a, float b, Context& ctx) { return mulAny(a, b, ctx); }

}  // namespace console::fp::soft
