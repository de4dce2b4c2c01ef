// Multiplication of the software path.
#include "console/fp/soft.h"
#include "console/fp/soft_internal.h"

namespace console::fp::soft {
namespace {

using namespace internal;

// a * b for operands taken apart.
Ext80 multiply(const Operand& a, const Operand& b, Context& ctx) {
  const bool signZ = a.sign != b.sign;
  if (a.kind == Kind::Finite && b.kind == Kind::Finite) [[likely]] {
    if (a.denormal || b.denormal) ctx.flags |= kDenormal;
    const U128 product = U128(a.sig) * b.sig;
    std::int32_t expZ = a.exp + b.exp - kBias + 1;
    auto sigZ = static_cast<std::uint64_t>(product >> 64);
    auto extra = static_cast<std::uint64_t>(product);
    if (!(sigZ & kIntegerBit)) {
      sigZ = (sigZ << 1) | (extra >> 63);
      extra <<= 1;
      --expZ;
    }
    return roundPackExt(signZ, expZ, sigZ, extra, ctx);
  }
  if (isNaNOrUnsupported(a.kind) || isNaNOrUnsupported(b.kind)) return propagateNaN(a, b, ctx);
  if ((a.kind == Kind::Infinity && b.kind == Kind::Zero) ||
      (a.kind == Kind::Zero && b.kind == Kind::Infinity)) {
    return invalid(ctx);
  }
  if (a.denormal || b.denormal) ctx.flags |= kDenormal;
  if (a.kind == Kind::Infinity || b.kind == Kind::Infinity) {
    return packExt80(signZ, kMaxExponent, kIntegerBit);
  }
  return packExt80(signZ, 0, 0);
}

}  // namespace

Ext80 mul(Ext80 a, Ext80 b, Context& ctx) { return multiply(unpack(a), unpack(b), ctx); }
Ext80 mul(Ext80 a, double b, Context& ctx) { return multiply(unpack(a), unpack(b), ctx); }
Ext80 mul(Ext80 a, float b, Context& ctx) { return multiply(unpack(a), unpack(b), ctx); }

}  // namespace console::fp::soft
