// Helpers shared by the operations of the software path: operands taken apart, NaN rules and the
// one rounding routine that every result passes through. Not for use outside src/arithmetic.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <type_traits>

#include "arithmetic/ext80.h"
#include "arithmetic/uint128.h"

namespace arithmetic::soft::internal {

using U128 = Uint128;

inline constexpr int kBias = 16383;
inline constexpr int kMaxExponent = 0x7FFF;
inline constexpr std::uint64_t kIntegerBit = 0x8000000000000000;
inline constexpr std::uint64_t kQuietBit = 0x4000000000000000;
// The x87's default NaN ("real indefinite"), the result of an invalid operation.
inline constexpr Ext80 kDefaultNaN{0xC000000000000000, 0xFFFF};

// What an operand is, as the x87 classifies it.
enum class Kind : std::uint8_t {
  None = 0,       // not classified
  Zero,           // +0 or -0
  Finite,         // a normal or denormal number; see Operand
  Infinity,       // +inf or -inf
  QuietNaN,       // a NaN with bit 62 set
  SignallingNaN,  // a NaN with bit 62 clear
  Unsupported,    // unnormal, pseudo-NaN or pseudo-infinity: always an invalid operand
};

// An operand taken apart. For Finite, sig has bit 63 set and the value is
// sig * 2^(exp - 16383 - 63), exp unbounded (a denormal has exp < 1); for NaNs sig is the NaN's
// significand in the working format's position.
struct Operand {
  std::uint64_t sig = 0;
  std::int32_t exp = 0;
  bool sign = false;
  bool denormal = false;  // the operand was denormal: the denormal-operand flag, once no NaN wins
  Kind kind = Kind::None;
};

constexpr bool isNaN(Kind k) { return k == Kind::QuietNaN || k == Kind::SignallingNaN; }
// True for the kinds that make an operation's result a NaN whatever the other operand is.
constexpr bool isNaNOrUnsupported(Kind k) { return isNaN(k) || k == Kind::Unsupported; }

// Takes an extended value apart; a pseudo-denormal counts as the denormal with exponent 1.
inline Operand unpack(Ext80 a) {
  const int e = exponentOf(a);
  const std::uint64_t s = a.significand;
  const bool sign = signOf(a);
  if (static_cast<unsigned>(e - 1) < 0x7FFEu) {
    return {s, e, sign, false, (s & kIntegerBit) ? Kind::Finite : Kind::Unsupported};
  }
  if (e == 0) {
    if (s == 0) return {0, 0, sign, false, Kind::Zero};
    const int shift = std::countl_zero(s);
    return {s << shift, 1 - shift, sign, true, Kind::Finite};
  }
  if (!(s & kIntegerBit)) return {s, e, sign, false, Kind::Unsupported};
  if ((s << 1) == 0) return {s, e, sign, false, Kind::Infinity};
  return {s, e, sign, false, (s & kQuietBit) ? Kind::QuietNaN : Kind::SignallingNaN};
}

template <typename T>
concept Ieee = std::same_as<T, double> || std::same_as<T, float>;

// The layout of a double or a single, the two formats that load into the working format.
template <Ieee T>
struct IeeeFormat {
  static constexpr bool kDouble = std::same_as<T, double>;
  using Bits = std::conditional_t<kDouble, std::uint64_t, std::uint32_t>;
  static constexpr int kFractionBits = kDouble ? 52 : 23;
  static constexpr int kExponentBias = kDouble ? 1023 : 127;
  static constexpr int kSignBit = kDouble ? 63 : 31;
  static constexpr int kMaxField = kDouble ? 0x7FF : 0xFF;  // infinities' and NaNs' exponent field
  // How far a fraction moves up to sit just below the working format's integer bit.
  static constexpr int kShift = 63 - kFractionBits;
  // A normal's exponent field plus this is its working exponent.
  static constexpr int kRebias = kBias - kExponentBias;
  // The working exponent of a denormal whose fraction has its top bit in bit 63.
  static constexpr int kDenormalExp = kBias + 63 - (kExponentBias - 1 + kFractionBits);

  static constexpr bool isNormalField(std::int32_t e) {
    return static_cast<unsigned>(e - 1) < static_cast<unsigned>(kMaxField - 1);
  }
};

// A double or a single operand as its bits, the form in which the emulation takes it. On 32-bit
// x86 a double or a float passed on by value may be copied through the x87, whose load quietens a
// signalling NaN; as an integer it cannot be. Every entry that is given a float or a double makes
// it one of these at once (operandOf), and nothing inside passes the floating-point value on.
template <Ieee T>
struct IeeeBits {
  using Format = T;
  typename IeeeFormat<T>::Bits bits;
};
using DoubleBits = IeeeBits<double>;
using SingleBits = IeeeBits<float>;

// The bits of the float or double at `x`, read from its memory as an integer.
template <Ieee T>
[[gnu::always_inline]] inline IeeeBits<T> operandOf(const T& x) {
  using Aliased [[gnu::may_alias]] = typename IeeeFormat<T>::Bits;
  return {*reinterpret_cast<const Aliased*>(&x)};
}

// Takes a double or a single apart, its significand moved to the working format's position.
template <Ieee T>
inline Operand unpack(IeeeBits<T> x) {
  using F = IeeeFormat<T>;
  const auto bits = x.bits;
  const bool sign = (bits >> F::kSignBit) != 0;
  const auto e = static_cast<std::int32_t>((bits >> F::kFractionBits) & F::kMaxField);
  const std::uint64_t f = bits & ((std::uint64_t{1} << F::kFractionBits) - 1);
  if (F::isNormalField(e)) {
    return {(f << F::kShift) | kIntegerBit, e + F::kRebias, sign, false, Kind::Finite};
  }
  if (e == 0) {
    if (f == 0) return {0, 0, sign, false, Kind::Zero};
    const int shift = std::countl_zero(f);
    return {f << shift, F::kDenormalExp - shift, sign, true, Kind::Finite};
  }
  if (f == 0) return {kIntegerBit, kMaxExponent, sign, false, Kind::Infinity};
  const std::uint64_t s = (f << F::kShift) | kIntegerBit;
  return {s, kMaxExponent, sign, false, (s & kQuietBit) ? Kind::QuietNaN : Kind::SignallingNaN};
}

// A normal operand's fields, for the fast path of every operation: the value is
// sig * 2^(exp - 16383 - 63) with bit 63 of sig set.
struct Normal {
  std::uint64_t sig = 0;
  std::int32_t exp = 0;
  bool sign = false;
};

// True, with n filled in, when a is a normal number.
inline bool normalOf(Ext80 a, Normal& n) {
  n = {a.significand, exponentOf(a), signOf(a)};
  return static_cast<unsigned>(n.exp - 1) < 0x7FFEu && (a.significand & kIntegerBit);
}
template <Ieee T>
inline bool normalOf(IeeeBits<T> x, Normal& n) {
  using F = IeeeFormat<T>;
  const auto bits = x.bits;
  const auto e = static_cast<std::int32_t>((bits >> F::kFractionBits) & F::kMaxField);
  // The exponent field's lowest bit lands on the integer bit, which is set anyway.
  n = {(static_cast<std::uint64_t>(bits) << F::kShift) | kIntegerBit, e + F::kRebias,
       (bits >> F::kSignBit) != 0};
  return F::isNormalField(e);
}

// The result of an operation with a NaN or unsupported operand (at least one of a, b is one),
// with the invalid-operation flag where a signalling NaN or an unsupported operand is involved.
Ext80 propagateNaN(const Operand& a, const Operand& b, Context& ctx);
// The result of an operation with one operand that is a NaN or unsupported.
Ext80 propagateNaN(const Operand& a, Context& ctx);

// The invalid operation's masked response.
inline Ext80 invalid(Context& ctx) {
  ctx.flags |= flag::kInvalid;
  return kDefaultNaN;
}

// The significand bits below the rounding point (the lowest of them in bit 0), as the precision
// control selects them.
inline constexpr std::uint64_t kRoundMask64 = 0;
inline constexpr std::uint64_t kRoundMask53 = 0x7FF;
inline constexpr std::uint64_t kRoundMask24 = 0xFFFFFFFFFF;

// The rounding mask of the precision control in ctx (the reserved setting 01 rounds as 64 bits,
// as the hardware does).
inline std::uint64_t roundMaskOf(const Context& ctx) {
  switch (ctx.precisionControl()) {
    case 0: return kRoundMask24;
    case 2: return kRoundMask53;
    default: return kRoundMask64;
  }
}

// A destination of rounding: where its significand is cut and the range of its normal exponents,
// written on the working format's exponent scale.
struct Format {
  std::uint64_t roundMask = 0;
  std::int32_t minExp = 1;       // the smallest normal exponent; below it results are denormal
  std::int32_t maxExp = 0x7FFE;  // the largest finite exponent
};

inline constexpr Format kDoubleFormat{kRoundMask53, kBias - 1022, kBias + 1023};
inline constexpr Format kSingleFormat{kRoundMask24, kBias - 126, kBias + 127};

// A rounded result: normal when sig has bit 63 set; denormal (or zero) with exp == minExp and bit
// 63 clear; infinite with exp == maxExp + 1 and sig == 2^63.
struct Rounded {
  std::uint64_t sig = 0;
  std::int32_t exp = 0;
  bool sign = false;
};

// Rounds sig.extra * 2^(exp - 16383 - 63) (sig with bit 63 set, extra the 64 bits below it, the
// lowest one sticky) to `format` with the rounding of ctx, raising overflow, underflow (tininess
// after rounding) and inexact as the x87 does with those exceptions masked.
Rounded roundPack(bool sign, std::int32_t exp, std::uint64_t sig, std::uint64_t extra,
                  const Format& format, Context& ctx);

// Packs a Rounded of the working format.
inline Ext80 packRounded(const Rounded& r) {
  return packExt80(r.sign, (r.sig & kIntegerBit) ? r.exp : 0, r.sig);
}

// roundPack to the working format under the precision control of ctx, packed.
Ext80 roundPackExtended(bool sign, std::int32_t exp, std::uint64_t sig, std::uint64_t extra,
                        Context& ctx);

// ORs `flag` into ctx.flags, and stores nothing when it is there already: an operation that raises
// the same flag pass after pass then only reads the flags.
inline void raiseFlag(Context& ctx, std::uint8_t flag) {
  if ((ctx.flags & flag) != flag) ctx.flags |= flag;
}

// The form a result is handed back in: packed as an Ext80. (The software path's working value,
// the fields kept apart, is the other form; see soft_fast.h.)
struct PackedForm {
  using Value = Ext80;
  static constexpr Value make(bool sign, std::int32_t exp, std::uint64_t sig) {
    return packExt80(sign, exp, sig);
  }
  static constexpr Value of(Ext80 a) { return a; }
  static constexpr Ext80 packed(Value a) { return a; }
};

// What follows a result of the out-of-line rounding: nothing, for callers that look at the flags
// themselves.
struct NoSettle {
  static void settle(Context&) {}
};

// Rounds to the working format under the precision and rounding control of `control`, which is
// ctx.control. The common case (64-bit precision, to nearest, exponent well inside the range) is
// done here; any other result goes through Settle::settle(ctx).
template <class Form = PackedForm, class Settle = NoSettle>
[[gnu::always_inline]] inline typename Form::Value roundPackExt(bool sign, std::int32_t exp,
                                                                std::uint64_t sig,
                                                                std::uint64_t extra, Context& ctx,
                                                                std::uint16_t control) {
  if ((control & 0x0F00) == 0x0300 && static_cast<std::uint32_t>(exp - 1) < 0x7FFDu) {
    if (extra != 0) {
      raiseFlag(ctx, flag::kInexact);
      if (extra > kIntegerBit || (extra == kIntegerBit && (sig & 1))) {
        if (++sig == 0) {
          sig = kIntegerBit;
          ++exp;
        }
      }
    }
    return Form::make(sign, exp, sig);
  }
  const Ext80 z = roundPackExtended(sign, exp, sig, extra, ctx);
  Settle::settle(ctx);
  return Form::of(z);
}
[[gnu::always_inline]] inline Ext80 roundPackExt(bool sign, std::int32_t exp, std::uint64_t sig,
                                                 std::uint64_t extra, Context& ctx) {
  return roundPackExt(sign, exp, sig, extra, ctx, ctx.control);
}

// v shifted right by `count` (at least 0), the bits shifted out ORed into bit 0.
inline U128 shiftRightJam(U128 v, std::int32_t count) {
  if (count >= 128) return v != 0 ? 1 : 0;
  const U128 lost = v & ((U128(1) << count) - 1);
  return (v >> count) | (lost != 0 ? 1 : 0);
}

// The rounding bits of a division's remainder `rem` by `divisor` (rem < divisor): the extra word
// of a quotient that is exact (0), below half way (1), half way (2^63) or above it.
inline std::uint64_t extraOfRemainder(std::uint64_t rem, std::uint64_t divisor) {
  if (rem == 0) return 0;
  const std::uint64_t rest = divisor - rem;
  if (rem < rest) return 1;
  return rem == rest ? kIntegerBit : 0xC000000000000000;
}

// The finite x rounded to a whole number with `mode`: its magnitude (the sign is x's) and whether
// x was whole already. For an x whose power of two of bit 63, `scale`, is below 63. Raises
// flag::kInexact when a fraction was cut.
struct WholePart {
  std::uint64_t magnitude;
  bool exact;
};
inline WholePart roundedWholePart(const Operand& x, std::int32_t scale, Rounding mode,
                                  Context& ctx) {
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
  if (fraction == 0) return {whole, true};
  ctx.flags |= flag::kInexact;
  bool up = false;
  switch (mode) {
    case Rounding::Nearest:
      up = fraction > kIntegerBit || (fraction == kIntegerBit && (whole & 1));
      break;
    case Rounding::Up: up = !x.sign; break;
    case Rounding::Down: up = x.sign; break;
    case Rounding::TowardZero: break;
  }
  return {whole + (up ? 1 : 0), false};
}

}  // namespace arithmetic::soft::internal
