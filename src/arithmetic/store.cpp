// Stores of the software path: the working format rounded to single or double.
#include <bit>

#include "arithmetic/soft.h"
#include "arithmetic/soft_fast.h"

namespace arithmetic::soft {
namespace {

using namespace internal;

// The bits of a's store to the IEEE format with `fractionBits` stored significand bits and
// exponent range `format`; x87 rules for NaNs (the significand's top bits kept, quieted).
template <typename Bits, int fractionBits>
Bits store(Ext80 a, const Format& format, Context& ctx) {
  constexpr int kDrop = 63 - fractionBits;
  constexpr Bits kSignBit = Bits{1} << (sizeof(Bits) * 8 - 1);
  constexpr Bits kFractionMask = (Bits{1} << fractionBits) - 1;
  constexpr Bits kExponentAll = ~kSignBit & ~kFractionMask;
  const Operand x = unpack(a);
  const Bits sign = x.sign ? kSignBit : 0;
  switch (x.kind) {
    case Kind::Zero: return sign;
    case Kind::Infinity: return sign | kExponentAll;
    case Kind::Finite: break;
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

}  // namespace

namespace internal {

double storeDoubleSpecial(Ext80 a, Context& ctx) {
  return std::bit_cast<double>(store<std::uint64_t, 52>(a, kDoubleFormat, ctx));
}
float storeSingleSpecial(Ext80 a, Context& ctx) {
  return std::bit_cast<float>(store<std::uint32_t, 23>(a, kSingleFormat, ctx));
}

}  // namespace internal

float toSingle(Ext80 a, Context& ctx) { return fast::toSingle(a, ctx); }
double toDouble(Ext80 a, Context& ctx) { return fast::toDouble(a, ctx); }

}  // namespace arithmetic::soft
