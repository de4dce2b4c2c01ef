// Conversion to a 16-bit integer of the software path, as the x87's integer store.
#include "console/fp/soft.h"
#include "console/fp/soft_internal.h"

namespace console::fp::soft {

using namespace internal;

std::int16_t roundToInteger(Ext80 a, Context& ctx) {
  constexpr std::int16_t kIndefinite = -32768;
  const Operand x = unpack(a);
  if (x.kind == Kind::Zero) return 0;
  if (x.kind != Kind::Finite) {
    ctx.flags |= kInvalid;
    return kIndefinite;
  }
  const std::int32_t scale = x.exp - kBias;  // the power of two of bit 63
  if (scale > 15) {
    ctx.flags |= kInvalid;
    return kIndefinite;
  }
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
  if (fraction != 0) {
    ctx.flags |= kInexact;
    bool up = false;
    switch (ctx.rounding()) {
      case Rounding::Nearest:
        up = fraction > kIntegerBit || (fraction == kIntegerBit && (whole & 1));
        break;
      case Rounding::Up: up = !x.sign; break;
      case Rounding::Down: up = x.sign; break;
      case Rounding::TowardZero: break;
    }
    whole += up ? 1 : 0;
  }
  if (whole > (x.sign ? 32768u : 32767u)) {
    ctx.flags = static_cast<std::uint8_t>((ctx.flags & ~kInexact) | kInvalid);
    return kIndefinite;
  }
  const auto magnitude = static_cast<std::int32_t>(whole);
  return static_cast<std::int16_t>(x.sign ? -magnitude : magnitude);
}

}  // namespace console::fp::soft
