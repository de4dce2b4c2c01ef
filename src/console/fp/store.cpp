// Stores of the software path: the working format rounded to single or double.
#include <bit>

#include "console/fp/soft.h"
#include "console/fp/soft_internal.h"

namespace console::fp::soft {
namespace {

using namespace internal;

// The bits of a's store to the IEEE format with `fractionBits` stored significand bits and
// exponent range `format`; x87 rules for NaNs (the significand's top bits kept, quieted).
template <typename Bits, int fractionBits>
[[gnu::noinline]] Bits store(Ext80 a, const Format& format, Context& ctx) {
  constexpr int kDrop = 63 - fractionBits;
  constexpr Bits kSignBit = Bits{1} << (sizeof(Bits) * 8 - 1);
  constexpr Bits kFractionMask = (Bits{1} << fractionBits) - 1;
  constexpr Bits kExponentAll = ~kSignBit & ~kFractionMask;
  const Operand x = unpack(a);
  const Bits sign = x.sign ? kSignBit : 0;
  switch (x.kind) {
    case Kind::Zero:
      return sign;
    case Kind::Infinity:
      return sign | kExponentAll;
    case Kind::Finite:
      break;
    default: {
      const Ext80 nan = propagateNaN(x, ctx);
      const Bits nanSign = signOf(nan) ? kSignBit : 0;
      return nanSign | kExponentAll | (static_cast<Bits>(nan.significand >> kDrop) & kFractionMask);
    }
  }
  const Rounded r = roundPack(x.sign, x.exp, x.sig, 0, format, ctx);
  const Bits fraction = static_cast<Bits>(r.sig >> kDrop) & kFractionMask;
  if (!(r.sig & kIntegerBit)) return sign | fraction;
  const auto biased = static_cast<Bits>(r.exp - format.minExp + 1);
  return sign | (biased << fractionBits) | fraction;
}

// The common case of a store: a normal value well inside the destination's range, rounded to
// nearest; the IEEE bits, or 0 (never a result here) when the case is not common.
template <typename Bits, int fractionBits, int destinationBias>
Bits storeCommon(Ext80 a, Context& ctx) {
  constexpr int kDrop = 63 - fractionBits;
  constexpr std::uint64_t kHalf = std::uint64_t{1} << (kDrop - 1);
  constexpr int kMaxField = (1 << (sizeof(Bits) * 8 - 1 - fractionBits)) - 2;
  const int field = exponentOf(a) - (kBias - destinationBias);  // the destination's exponent field
  if ((ctx.control & 0x0C00) != 0 || !(a.significand & kIntegerBit) ||
      static_cast<unsigned>(field - 1) >= static_cast<unsigned>(kMaxField - 1)) {
    return 0;
  }
  std::uint64_t sig = a.significand >> kDrop;
  const std::uint64_t roundBits = a.significand & ((kHalf << 1) - 1);
  if (roundBits != 0) {
    ctx.flags |= kInexact;
    sig += (roundBits > kHalf || (roundBits == kHalf && (sig & 1))) ? 1 : 0;
  }
  // The integer bit adds 1 to the exponent field, a carry out of the significand 1 more.
  const auto bits = (static_cast<std::uint64_t>(field - 1) << fractionBits) + sig;
  return static_cast<Bits>(bits |
                           (static_cast<std::uint64_t>(signOf(a)) << (sizeof(Bits) * 8 - 1)));
}

}  // namespace

float toSingle(Ext80 a, Context& ctx) {
  const std::uint32_t common = storeCommon<std::uint32_t, 23, 127>(a, ctx);
  if (common != 0) [[likely]]
    return std::bit_cast<float>(common);
  return std::bit_cast<float>(store<std::uint32_t, 23>(a, kSingleFormat, ctx));
}

double toDouble(Ext80 a, Context& ctx) {
  const std::uint64_t common = storeCommon<std::uint64_t, 52, 1023>(a, ctx);
  if (common != 0) [[likely]]
    return std::bit_cast<double>(common);
  return std::bit_cast<double>(store<std::uint64_t, 52>(a, kDoubleFormat, ctx));
}

}  // namespace console::fp::soft
