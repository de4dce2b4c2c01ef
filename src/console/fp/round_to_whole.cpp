// Rounding to a whole number of the software path, as the x87's round-to-integer instruction.
#include <bit>

#include "console/fp/soft.h"
#include "console/fp/soft_internal.h"

namespace console::fp::soft {

using namespace internal;

Ext80 roundToWhole(Ext80 a, Rounding mode, Context& ctx) {
  const Operand x = unpack(a);
  if (x.kind != Kind::Finite) {
    if (isNaNOrUnsupported(x.kind)) return propagateNaN(x, ctx);
    return a;
  }
  if (x.denormal) ctx.flags |= kDenormal;
  const std::int32_t scale = x.exp - kBias;  // the power of two of bit 63
  if (scale >= 63) return a;
  // The whole part and the fraction, the fraction's top bit worth one half.
  std::uint64_t whole = 0;
  std::uint64_t fraction = 0;
  if (scale >= 0) {
    whole = x.sig >> (63 - scale);
    fraction = x.sig << (scale + 1);
  } else if (scale == -1) {
    fraction = x.sig;
  } else {
    fraction = 1;  // below one half: only its being non-zero counts
  }
  if (fraction == 0) return a;
  ctx.flags |= kInexact;
  bool up = false;
  switch (mode) {
    case Rounding::Nearest:
      up = fraction > kIntegerBit || (fraction == kIntegerBit && (whole & 1));
      break;
    case Rounding::Up: up = !x.sign; break;
    case Rounding::Down: up = x.sign; break;
    case Rounding::TowardZero: break;
  }
  whole += up ? 1 : 0;
  if (whole == 0) return packExt80(x.sign, 0, 0);
  const int shift = std::countl_zero(whole);
  return packExt80(x.sign, kBias + 63 - shift, whole << shift);
}

}  // namespace console::fp::soft
