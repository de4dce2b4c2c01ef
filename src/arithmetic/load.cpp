// Loads of the software path: single, double and 32-bit integer to the working format, exactly.
#include "arithmetic/soft.h"
#include "arithmetic/soft_fast.h"

namespace arithmetic::soft {
namespace {

using namespace internal;

// A loaded operand as a working value: NaNs quieted, flags raised as the x87's load does.
Ext80 loaded(const Operand& a, Context& ctx) {
  switch (a.kind) {
    case Kind::Finite:
      if (a.denormal) ctx.flags |= flag::kDenormal;
      return packExt80(a.sign, a.exp, a.sig);
    case Kind::Zero: return packExt80(a.sign, 0, 0);
    case Kind::Infinity: return packExt80(a.sign, kMaxExponent, kIntegerBit);
    default: return propagateNaN(a, ctx);
  }
}

}  // namespace

namespace internal {

Ext80 loadSpecial(DoubleBits a, Context& ctx) { return loaded(unpack(a), ctx); }
Ext80 loadSpecial(SingleBits a, Context& ctx) { return loaded(unpack(a), ctx); }

}  // namespace internal

Ext80 fromSingle(float a, Context& ctx) { return fast::load(operandOf(a), ctx); }
Ext80 fromDouble(double a, Context& ctx) { return fast::load(operandOf(a), ctx); }

Ext80 fromInt32(std::int32_t a) {
  if (a == 0) return Ext80{};
  const bool sign = a < 0;
  const std::uint64_t magnitude = sign
                                      ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(a))
                                      : static_cast<std::uint64_t>(a);
  const int shift = std::countl_zero(magnitude);
  return packExt80(sign, kBias + 63 - shift, magnitude << shift);
}

}  // namespace arithmetic::soft
