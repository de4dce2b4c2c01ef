// Conversion to a 16-bit integer of the software path, as the x87's integer store.
#include "arithmetic/soft.h"
#include "arithmetic/soft_internal.h"

namespace arithmetic::soft {

using namespace internal;

std::int16_t roundToInteger(Ext80 a, Context& ctx) {
  constexpr std::int16_t kIndefinite = -32768;
  const Operand x = unpack(a);
  if (x.kind == Kind::Zero) return 0;
  if (x.kind != Kind::Finite) {
    ctx.flags |= flag::kInvalid;
    return kIndefinite;
  }
  const std::int32_t scale = x.exp - kBias;  // the power of two of bit 63
  if (scale > 15) {
    ctx.flags |= flag::kInvalid;
    return kIndefinite;
  }
  const std::uint64_t whole = roundedWholePart(x, scale, ctx.rounding(), ctx).magnitude;
  if (whole > (x.sign ? 32768u : 32767u)) {
    ctx.flags = static_cast<std::uint8_t>((ctx.flags & ~flag::kInexact) | flag::kInvalid);
    return kIndefinite;
  }
  const auto magnitude = static_cast<std::int32_t>(whole);
  return static_cast<std::int16_t>(x.sign ? -magnitude : magnitude);
}

}  // namespace arithmetic::soft
