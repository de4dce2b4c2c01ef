// The common case of each operation of the software path, inline, for callers that run an
// operation on every pass of a loop: normal operands and a result inside the range (for the
// stores, rounded to nearest). Each fast:: entry computes that case itself and hands every other
// case to the operation's out-of-line special-case function; the operations of soft.h are these
// same entries. Not for use outside src/arithmetic.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

#include "arithmetic/ext80.h"
#include "arithmetic/soft_internal.h"

namespace arithmetic::soft {

// Where an operation finds its control word: in its context, whatever it holds, or fixed at the
// run's, which a caller that runs under nothing else names so that the compiler settles every
// test of the control word (the context's control word is then the run's as well).
// Its settle(ctx) follows every result of a case that the fast paths leave to the out-of-line
// functions: the only results that can raise more than a masked inexact under the run's control
// word, so that a caller that must act on an unmasked exception can do so there alone.
struct ContextControl {
  static std::uint16_t of(const Context& ctx) { return ctx.control; }
  static void settle(Context&) {}
};
struct RunControl {
  static constexpr std::uint16_t of(const Context&) { return kRunControlWord; }
  static void settle(Context&) {}
};

// An extended value with its fields kept apart: the software path's working value, so that an
// operation on it neither takes its operands apart nor packs its result. It holds exactly what an
// Ext80 holds.
struct Unpacked {
  std::uint64_t significand = 0;
  std::int32_t exponent = 0;  // biased by 16383, 0 to 0x7FFF, as in an Ext80
  bool sign = false;
  friend bool operator==(const Unpacked&, const Unpacked&) = default;
};

constexpr Unpacked unpacked(Ext80 a) { return {a.significand, exponentOf(a), signOf(a)}; }
constexpr Ext80 packed(Unpacked a) { return packExt80(a.sign, a.exponent, a.significand); }
constexpr Ext80 packed(Ext80 a) { return a; }
constexpr bool signOf(Unpacked a) { return a.sign; }
constexpr int exponentOf(Unpacked a) { return a.exponent; }

namespace internal {

// The form of result that goes with Unpacked operands.
struct UnpackedForm {
  using Value = Unpacked;
  static constexpr Value make(bool sign, std::int32_t exp, std::uint64_t sig) {
    return {sig, exp, sign};
  }
  static constexpr Value of(Ext80 a) { return unpacked(a); }
};

// The form of an operation's result, that of its left operand.
template <typename A>
struct FormOf;
template <>
struct FormOf<Ext80> {
  using Type = PackedForm;
};
template <>
struct FormOf<Unpacked> {
  using Type = UnpackedForm;
};
template <typename A>
using FormFor = typename FormOf<A>::Type;

// True, with n filled in, when a is a normal number.
inline bool normalOf(Unpacked a, Normal& n) {
  n = {a.significand, a.exponent, a.sign};
  return static_cast<unsigned>(n.exp - 1) < 0x7FFEu && (a.significand & kIntegerBit);
}

// The cases that the fast entries leave to their operation's own file: anything but two normal
// operands, or a result that leaves the common range.
Ext80 addSpecial(Ext80 a, Ext80 b, bool negateB, Context& ctx);
Ext80 addSpecial(Ext80 a, DoubleBits b, bool negateB, Context& ctx);
Ext80 addSpecial(Ext80 a, SingleBits b, bool negateB, Context& ctx);
Ext80 multiplySpecial(Ext80 a, Ext80 b, Context& ctx);
Ext80 multiplySpecial(Ext80 a, DoubleBits b, Context& ctx);
Ext80 multiplySpecial(Ext80 a, SingleBits b, Context& ctx);
Ext80 divideSpecial(Ext80 a, Ext80 b, Context& ctx);
Ext80 divideSpecial(Ext80 a, DoubleBits b, Context& ctx);
Ext80 divideSpecial(Ext80 a, SingleBits b, Context& ctx);
// a / b by the first Pentiums' flawed divider (soft::flawedDiv), for every case.
Ext80 flawedDivide(Ext80 a, DoubleBits b, Context& ctx);
Ext80 flawedDivide(Ext80 a, SingleBits b, Context& ctx);
Ext80 loadSpecial(DoubleBits a, Context& ctx);
Ext80 loadSpecial(SingleBits a, Context& ctx);
double storeDoubleSpecial(Ext80 a, Context& ctx);
float storeSingleSpecial(Ext80 a, Context& ctx);
int compareSpecial(Ext80 a, Ext80 b, Context& ctx);

// (high:low) / d and its remainder, for high < d, so that the quotient fits in 64 bits: the
// processor's own 128-by-64-bit divide where it has one.
struct QuotientRemainder {
  std::uint64_t quotient;
  std::uint64_t remainder;
};
inline QuotientRemainder divide128(std::uint64_t high, std::uint64_t low, std::uint64_t d) {
#if defined(__x86_64__)
  std::uint64_t quotient;
  std::uint64_t remainder;
  asm("divq %[d]" : "=a"(quotient), "=d"(remainder) : [d] "rm"(d), "a"(low), "d"(high) : "cc");
  return {quotient, remainder};
#else
  const U128 dividend = (U128(high) << 64) | low;
  const auto quotient = static_cast<std::uint64_t>(dividend / d);
  return {quotient, low - quotient * d};
#endif
}

// sig * 2^-count (count at least 1) as the word above the point and the extra word below it,
// the bits below the extra word ORed into its bit 0.
struct Shifted {
  std::uint64_t sig;
  std::uint64_t extra;
};
[[gnu::always_inline]] inline Shifted shiftRightJamExtra(std::uint64_t sig, std::int32_t count) {
  if (count < 64) return {sig >> count, sig << (64 - count)};
  if (count == 64) return {0, sig};
  if (count < 128) {
    return {0, (sig >> (count - 64)) | ((sig << (128 - count)) != 0 ? 1u : 0u)};
  }
  return {0, 1};
}

// |a| + |b| with the sign `signZ`; both finite (bit 63 of both significands set).
template <typename Control = ContextControl, class Form = PackedForm>
[[gnu::always_inline]] inline typename Form::Value addMagnitudes(bool signZ, std::int32_t expA,
                                                                 std::uint64_t sigA,
                                                                 std::int32_t expB,
                                                                 std::uint64_t sigB, Context& ctx) {
  if (expA < expB) {
    std::swap(expA, expB);
    std::swap(sigA, sigB);
  }
  if (expA == expB) {
    const std::uint64_t sum = sigA + sigB;  // the carry is certain: both have bit 63 set
    return roundPackExt<Form, Control>(signZ, expA + 1, (sum >> 1) | kIntegerBit, sum << 63, ctx,
                                       Control::of(ctx));
  }
  const Shifted b = shiftRightJamExtra(sigB, expA - expB);
  const std::uint64_t sum = sigA + b.sig;
  if (sum < sigA) {
    const std::uint64_t extra = (sum << 63) | (b.extra >> 1) | (b.extra & 1);
    return roundPackExt<Form, Control>(signZ, expA + 1, (sum >> 1) | kIntegerBit, extra, ctx,
                                       Control::of(ctx));
  }
  return roundPackExt<Form, Control>(signZ, expA, sum, b.extra, ctx, Control::of(ctx));
}

// a - b for finite a and b of the same sign `signA` (bit 63 of both significands set): the
// difference of their magnitudes.
template <typename Control = ContextControl, class Form = PackedForm>
[[gnu::always_inline]] inline typename Form::Value subMagnitudes(bool signA, std::int32_t expA,
                                                                 std::uint64_t sigA,
                                                                 std::int32_t expB,
                                                                 std::uint64_t sigB, Context& ctx) {
  if (expA < expB || (expA == expB && sigA < sigB)) {
    std::swap(expA, expB);
    std::swap(sigA, sigB);
    signA = !signA;
  }
  if (expA == expB) {
    const std::uint64_t diff = sigA - sigB;
    if (diff == 0) {
      const auto rounding = static_cast<Rounding>((Control::of(ctx) >> 10) & 3);
      return Form::make(rounding == Rounding::Down, 0, 0);
    }
    const int shift = std::countl_zero(diff);
    return roundPackExt<Form, Control>(signA, expA - shift, diff << shift, 0, ctx,
                                       Control::of(ctx));
  }
  const Shifted b = shiftRightJamExtra(sigB, expA - expB);
  const std::uint64_t low = 0 - b.extra;
  const std::uint64_t high = sigA - b.sig - (b.extra != 0 ? 1 : 0);
  if (high & kIntegerBit)
    return roundPackExt<Form, Control>(signA, expA, high, low, ctx, Control::of(ctx));
  if (high == 0) {
    // Only when the exponents differ by one, and then the difference is exact.
    const int shift = std::countl_zero(low);
    return roundPackExt<Form, Control>(signA, expA - 64 - shift, low << shift, 0, ctx,
                                       Control::of(ctx));
  }
  const int shift = std::countl_zero(high);
  return roundPackExt<Form, Control>(signA, expA - shift, (high << shift) | (low >> (64 - shift)),
                                     low << shift, ctx, Control::of(ctx));
}

// a + b for finite operands, b's sign already that of the addend.
template <typename Control = ContextControl, class Form = PackedForm>
[[gnu::always_inline]] inline typename Form::Value addFinite(bool signA, std::int32_t expA,
                                                             std::uint64_t sigA, bool signB,
                                                             std::int32_t expB, std::uint64_t sigB,
                                                             Context& ctx) {
  if (signA == signB) return addMagnitudes<Control, Form>(signA, expA, sigA, expB, sigB, ctx);
  return subMagnitudes<Control, Form>(signA, expA, sigA, expB, sigB, ctx);
}

// a * b for finite operands (bit 63 of both significands set).
template <typename Control = ContextControl, class Form = PackedForm>
[[gnu::always_inline]] inline typename Form::Value multiplyFinite(bool signZ, std::int32_t expA,
                                                                  std::uint64_t sigA,
                                                                  std::int32_t expB,
                                                                  std::uint64_t sigB,
                                                                  Context& ctx) {
  const U128 product = U128(sigA) * sigB;
  std::int32_t expZ = expA + expB - kBias + 1;
  auto sigZ = static_cast<std::uint64_t>(product >> 64);
  auto extra = static_cast<std::uint64_t>(product);
  if (!(sigZ & kIntegerBit)) {
    sigZ = (sigZ << 1) | (extra >> 63);
    extra <<= 1;
    --expZ;
  }
  return roundPackExt<Form, Control>(signZ, expZ, sigZ, extra, ctx, Control::of(ctx));
}

// a / b for finite operands (bit 63 of both significands set).
template <typename Control = ContextControl, class Form = PackedForm>
[[gnu::always_inline]] inline typename Form::Value divideFinite(bool signZ, std::int32_t expA,
                                                                std::uint64_t sigA,
                                                                std::int32_t expB,
                                                                std::uint64_t sigB, Context& ctx) {
  // A 64-bit quotient with bit 63 set: the dividend is sigA * 2^63, or * 2^64 when sigA < sigB.
  std::int32_t expZ = expA - expB + kBias;
  QuotientRemainder z;
  if (sigA < sigB) {
    z = divide128(sigA, 0, sigB);
    --expZ;
  } else {
    z = divide128(sigA >> 1, sigA << 63, sigB);
  }
  return roundPackExt<Form, Control>(signZ, expZ, z.quotient, extraOfRemainder(z.remainder, sigB),
                                     ctx, Control::of(ctx));
}

// The common case of a store to a double or a single: a normal value well inside the
// destination's range, rounded to nearest; the IEEE bits, or 0 (never a result here) when the
// case is not common.
template <Ieee T, typename Control = ContextControl, typename A = Ext80>
[[gnu::always_inline]] inline typename IeeeFormat<T>::Bits storeCommon(A a, Context& ctx) {
  using F = IeeeFormat<T>;
  using Bits = typename F::Bits;
  constexpr int kDrop = F::kShift;
  constexpr std::uint64_t kHalf = std::uint64_t{1} << (kDrop - 1);
  const int field = exponentOf(a) - F::kRebias;  // the destination's exponent field
  // Fields 1 to kMaxField - 2 only, where a carry of the rounding still gives a finite value.
  if ((Control::of(ctx) & 0x0C00) != 0 || !(a.significand & kIntegerBit) ||
      static_cast<unsigned>(field - 1) >= static_cast<unsigned>(F::kMaxField - 2)) {
    return 0;
  }
  std::uint64_t sig = a.significand >> kDrop;
  const std::uint64_t roundBits = a.significand & ((kHalf << 1) - 1);
  if (roundBits != 0) {
    raiseFlag(ctx, flag::kInexact);
    sig += (roundBits > kHalf || (roundBits == kHalf && (sig & 1))) ? 1 : 0;
  }
  // The integer bit adds 1 to the exponent field, a carry out of the significand 1 more.
  const auto bits = (static_cast<std::uint64_t>(field - 1) << F::kFractionBits) + sig;
  return static_cast<Bits>(bits | (static_cast<std::uint64_t>(signOf(a)) << F::kSignBit));
}

}  // namespace internal

namespace fast {

// True, with z set, when a is normal: then the load is exact and raises nothing.
template <typename A, typename Z = Ext80>
[[gnu::always_inline]] inline bool loadNormal(A a, Z& z) {
  internal::Normal x;
  if (!internal::normalOf(a, x)) return false;
  z = internal::FormFor<Z>::make(x.sign, x.exp, x.sig);
  return true;
}

template <typename A, typename Z = Ext80, typename Control = ContextControl>
[[gnu::always_inline]] inline Z load(A a, Context& ctx) {
  Z z;
  if (loadNormal(a, z)) [[likely]]
    return z;
  const Ext80 special = internal::loadSpecial(a, ctx);
  Control::settle(ctx);
  return internal::FormFor<Z>::of(special);
}

// a + b, or a - b when `negateB`.
template <typename B, typename Control = ContextControl, typename A>
[[gnu::always_inline]] inline A addOrSub(A a, B b, bool negateB, Context& ctx) {
  internal::Normal x;
  internal::Normal y;
  if (internal::normalOf(a, x) && internal::normalOf(b, y)) [[likely]] {
    return internal::addFinite<Control, internal::FormFor<A>>(x.sign, x.exp, x.sig,
                                                              y.sign != negateB, y.exp, y.sig, ctx);
  }
  const Ext80 special = internal::addSpecial(packed(a), b, negateB, ctx);
  Control::settle(ctx);
  return internal::FormFor<A>::of(special);
}

template <typename B, typename Control = ContextControl, typename A = Ext80>
[[gnu::always_inline]] inline A add(A a, B b, Context& ctx) {
  return addOrSub<B, Control>(a, b, false, ctx);
}

template <typename B, typename Control = ContextControl, typename A = Ext80>
[[gnu::always_inline]] inline A sub(A a, B b, Context& ctx) {
  return addOrSub<B, Control>(a, b, true, ctx);
}

template <typename B, typename Control = ContextControl, typename A = Ext80>
[[gnu::always_inline]] inline A mul(A a, B b, Context& ctx) {
  internal::Normal x;
  internal::Normal y;
  if (internal::normalOf(a, x) && internal::normalOf(b, y)) [[likely]] {
    return internal::multiplyFinite<Control, internal::FormFor<A>>(x.sign != y.sign, x.exp, x.sig,
                                                                   y.exp, y.sig, ctx);
  }
  const Ext80 special = internal::multiplySpecial(packed(a), b, ctx);
  Control::settle(ctx);
  return internal::FormFor<A>::of(special);
}

template <typename B, typename Control = ContextControl, typename A = Ext80>
[[gnu::always_inline]] inline A div(A a, B b, Context& ctx) {
  internal::Normal x;
  internal::Normal y;
  if (internal::normalOf(a, x) && internal::normalOf(b, y)) [[likely]] {
    return internal::divideFinite<Control, internal::FormFor<A>>(x.sign != y.sign, x.exp, x.sig,
                                                                 y.exp, y.sig, ctx);
  }
  const Ext80 special = internal::divideSpecial(packed(a), b, ctx);
  Control::settle(ctx);
  return internal::FormFor<A>::of(special);
}

template <typename Control = ContextControl, typename A = Ext80>
[[gnu::always_inline]] inline double toDouble(A a, Context& ctx) {
  const std::uint64_t common = internal::storeCommon<double, Control>(a, ctx);
  if (common != 0) [[likely]]
    return std::bit_cast<double>(common);
  const auto special = internal::storeDoubleSpecial(packed(a), ctx);
  Control::settle(ctx);
  return special;
}

template <typename Control = ContextControl, typename A = Ext80>
[[gnu::always_inline]] inline float toSingle(A a, Context& ctx) {
  const std::uint32_t common = internal::storeCommon<float, Control>(a, ctx);
  if (common != 0) [[likely]]
    return std::bit_cast<float>(common);
  const auto special = internal::storeSingleSpecial(packed(a), ctx);
  Control::settle(ctx);
  return special;
}

template <typename Control = ContextControl, typename A = Ext80>
[[gnu::always_inline]] inline int compare(A a, A b, Context& ctx) {
  internal::Normal x;
  internal::Normal y;
  if (internal::normalOf(a, x) && internal::normalOf(b, y)) [[likely]] {
    if (x.sign != y.sign) return x.sign ? -1 : 1;
    if (x.exp == y.exp && x.sig == y.sig) return 0;
    const bool below = x.exp != y.exp ? x.exp < y.exp : x.sig < y.sig;
    return below != x.sign ? -1 : 1;
  }
  const auto special = internal::compareSpecial(packed(a), packed(b), ctx);
  Control::settle(ctx);
  return special;
}

}  // namespace fast
}  // namespace arithmetic::soft
