// Rounding to a whole number of the software path, as the x87's round-to-integer instruction.
#include <bit>

#include "arithmetic/soft.h"
#include "arithmetic/soft_internal.h"

namespace arithmetic::soft {

using namespace internal;

Ext80 roundToWhole(Ext80 a, Rounding mode, Context& ctx) {
  const Operand x = unpack(a);
  if (x.kind != Kind::Finite) {
    if (isNaNOrUnsupported(x.kind)) return propagateNaN(x, ctx);
    return a;
  }
  if (x.denormal) ctx.flags |= flag::kDenormal;
  const std::int32_t scale = x.exp - kBias;  // the power of two of bit 63
  if (scale >= 63) return a;
  const auto [whole, exact] = roundedWholePart(x, scale, mode, ctx);
  if (exact) return a;
  if (whole == 0) return packExt80(x.sign, 0, 0);
  const int shift = std::countl_zero(whole);
  return packExt80(x.sign, kBias + 63 - shift, whole << shift);
}

}  // namespace arithmetic::soft
