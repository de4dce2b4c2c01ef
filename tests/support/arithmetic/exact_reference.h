// The tests' oracle where there is no x87: each operation worked out on the exact value with GMP
// and rounded here, digit by digit, to the x87's rules (precision and rounding control, masked
// overflow and underflow with tininess after rounding, the x87's NaN rules). Only for tests; the
// same functions as X87Reference. Checked against the x87 itself on x86.
#pragma once

#include <gmp.h>

#include <bit>
#include <cstdint>
#include <cstdlib>

#include "arithmetic/ext80.h"
#include "support/arithmetic/reference_result.h"

namespace arithmetic::testing {

// Each operation decodes its operands into a sign, a class and an exact integer times a power of
// two, works on those integers with GMP, and rounds the exact result once before packing it as
// bits. NaN, infinity and zero cases are mostly settled by class before the shared rounding step,
// which needs a non-zero magnitude. Loads, arithmetic and stores meet in the same rounding code
// and differ in target format, precision and direction. Results carry the exception flags raised
// by that one operation. The only state kept between calls is a per-thread pool of GMP numbers.
class ExactReference {
 public:
  static ReferenceResult<Ext80> loadSingle(float a, std::uint16_t control) {
    return loaded(ofSingle(a), control);
  }
  static ReferenceResult<Ext80> loadDouble(double a, std::uint16_t control) {
    return loaded(ofDouble(a), control);
  }
  static ReferenceResult<Ext80> loadInt32(std::int32_t a, std::uint16_t control) {
    // Widening to 64 bits first lets -2147483648 be negated; its magnitude 2147483648 does not fit
    // in 32 signed bits.
    const std::int64_t v = a;
    Value x{v == 0 ? Class::Zero : Class::Finite, v < 0, false,
            static_cast<std::uint64_t>(v < 0 ? -v : v), 0};
    return loaded(x, control);
  }

  static ReferenceResult<Ext80> addExtended(Ext80 a, Ext80 b, std::uint16_t c) {
    return sum(ofExtended(a), ofExtended(b), false, c);
  }
  static ReferenceResult<Ext80> addDouble(Ext80 a, double b, std::uint16_t c) {
    return sum(ofExtended(a), ofDouble(b), false, c);
  }
  static ReferenceResult<Ext80> addSingle(Ext80 a, float b, std::uint16_t c) {
    return sum(ofExtended(a), ofSingle(b), false, c);
  }
  static ReferenceResult<Ext80> subExtended(Ext80 a, Ext80 b, std::uint16_t c) {
    return sum(ofExtended(a), ofExtended(b), true, c);
  }
  static ReferenceResult<Ext80> subDouble(Ext80 a, double b, std::uint16_t c) {
    return sum(ofExtended(a), ofDouble(b), true, c);
  }
  static ReferenceResult<Ext80> subSingle(Ext80 a, float b, std::uint16_t c) {
    return sum(ofExtended(a), ofSingle(b), true, c);
  }
  static ReferenceResult<Ext80> mulExtended(Ext80 a, Ext80 b, std::uint16_t c) {
    return product(ofExtended(a), ofExtended(b), c);
  }
  static ReferenceResult<Ext80> mulDouble(Ext80 a, double b, std::uint16_t c) {
    return product(ofExtended(a), ofDouble(b), c);
  }
  static ReferenceResult<Ext80> mulSingle(Ext80 a, float b, std::uint16_t c) {
    return product(ofExtended(a), ofSingle(b), c);
  }
  static ReferenceResult<Ext80> divExtended(Ext80 a, Ext80 b, std::uint16_t c) {
    return quotient(ofExtended(a), ofExtended(b), c);
  }
  static ReferenceResult<Ext80> divDouble(Ext80 a, double b, std::uint16_t c) {
    return quotient(ofExtended(a), ofDouble(b), c);
  }
  static ReferenceResult<Ext80> divSingle(Ext80 a, float b, std::uint16_t c) {
    return quotient(ofExtended(a), ofSingle(b), c);
  }

  static ReferenceResult<float> storeSingle(Ext80 a, std::uint16_t control) {
    const auto r = stored(ofExtended(a), kSingle, control);
    return {std::bit_cast<float>(static_cast<std::uint32_t>(r.value)), r.flags};
  }
  static ReferenceResult<double> storeDouble(Ext80 a, std::uint16_t control) {
    const auto r = stored(ofExtended(a), kDouble, control);
    return {std::bit_cast<double>(r.value), r.flags};
  }

  // -1, 0, 1, or 2 for unordered (an invalid operation).
  static ReferenceResult<int> compare(Ext80 a, Ext80 b, std::uint16_t) {
    const Value x = ofExtended(a);
    const Value y = ofExtended(b);
    // A quiet NaN also raises invalid here, unlike in the arithmetic operations, where it passes
    // through without a flag.
    if (isNaNLike(x) || isNaNLike(y)) return {2, flag::kInvalid};
    const std::uint8_t flags = (x.denormal || y.denormal) ? flag::kDenormal : 0;
    Big dx;
    Big dy;
    Big scratch;
    // Both sides share the scale 2^e, so the sign of the integer difference decides the order and
    // e itself is not needed. Zeros of either sign both become 0 and compare equal.
    const std::int64_t e = alignedDifference(x, y, dx, dy);
    (void)e;
    mpz_sub(scratch.v, dx.v, dy.v);
    const int s = mpz_sgn(scratch.v);
    return {s < 0 ? -1 : s > 0 ? 1 : 0, flags};
  }

  static ReferenceResult<std::int16_t> roundToInteger(Ext80 a, std::uint16_t control) {
    const Value x = ofExtended(a);
    if (x.cls == Class::Zero) return {0, 0};
    // Infinities, NaNs and rejected encodings all give -32768, the x87's integer indefinite. A
    // denormal operand raises no denormal flag in this method, unlike in roundToWhole.
    if (x.cls != Class::Finite) return {-32768, flag::kInvalid};
    Big m;
    mpz_set_ui64(m.v, x.mant);
    std::uint8_t flags = 0;
    Big r;
    // Quantum 0 asks for a multiple of 2^0, a whole number. The magnitude is rounded and the sign
    // passed along, so that Up and Down still point the right way for negative values.
    roundAt(m.v, x.exp, false, 0, roundingOf(control), x.sign, r.v, flags);
    // The range is tested after rounding and reaches one further for negatives. To nearest,
    // 32767.5 becomes 32768 and is invalid, while -32768.5 ties to the even 32768 and fits. On
    // failure the inexact flag is dropped and only invalid is returned.
    const bool fits = mpz_cmp_ui(r.v, x.sign ? 32768 : 32767) <= 0;
    if (!fits) return {-32768, flag::kInvalid};
    const auto magnitude = static_cast<std::int32_t>(mpz_get_ui(r.v));
    return {static_cast<std::int16_t>(x.sign ? -magnitude : magnitude), flags};
  }

  // frndint with the rounding of `control`.
  static ReferenceResult<Ext80> roundToWhole(Ext80 a, std::uint16_t control) {
    const Value x = ofExtended(a);
    if (isNaNLike(x)) return propagate(x);
    if (x.cls != Class::Finite) return {a, 0};
    std::uint8_t flags = x.denormal ? flag::kDenormal : 0;
    Big m;
    mpz_set_ui64(m.v, x.mant);
    // With a non-negative exponent the value is already a multiple of 1, so the operand's own bits
    // go back unchanged.
    if (x.exp >= 0) return {a, flags};
    Big r;
    roundAt(m.v, x.exp, false, 0, roundingOf(control), x.sign, r.v, flags);
    // A fraction can round to nothing, and its sign must survive: -0.25 to nearest gives -0.
    // packFinite cannot take zero, because GMP reports a size of one bit for it and the leading
    // exponent would be wrong.
    if (mpz_sgn(r.v) == 0) return {packExt80(x.sign, 0, 0), flags};
    return {packFinite(x.sign, r.v, 0, kExtended64), flags};
  }

 private:
  // An mpz_t borrowed for a scope from a pool that keeps the numbers' storage between operations
  // (a fresh allocation for every intermediate would cost more than the arithmetic).
  class Big {
   public:
    // The number still holds whatever its last user left in it, so it must be written before it is
    // read.
    Big() : v(pool().take()) {}
    ~Big() { pool().give(v); }
    // A copy would return the same number to the pool twice, and two later users would then share
    // it.
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
    mpz_ptr v;

   private:
    struct Pool {
      static constexpr int kSize = 64;
      mpz_t numbers[kSize];
      mpz_ptr free[kSize];
      int count = 0;
      Pool() {
        for (auto& n : numbers) mpz_init(n);
        // The free list points into `numbers` and is used as a stack: the entries below `count`
        // are available.
        for (int i = 0; i < kSize; ++i) free[i] = numbers[i];
        count = kSize;
      }
      ~Pool() {
        for (auto& n : numbers) mpz_clear(n);
      }
      mpz_ptr take() {
        if (count == 0) std::abort();  // more live numbers than any operation needs
        return free[--count];
      }
      // There is no bounds check; the list cannot overflow as long as each number taken is given
      // back exactly once, which Big's constructor and destructor ensure.
      void give(mpz_ptr n) { free[count++] = n; }
    };
    static Pool& pool() {
      // One pool per thread avoids locking. A Big must therefore be destroyed on the thread that
      // created it.
      static thread_local Pool thePool;
      return thePool;
    }
  };

  enum class Class : std::uint8_t {
    None = 0,       // not classified
    Zero,           // ±0
    Finite,         // mant * 2^exp, mant > 0
    Infinity,       // ±inf
    QuietNaN,       // payload has bit 62 set
    SignallingNaN,  // payload has bit 62 clear
    Unsupported,    // an encoding the x87 rejects
  };

  // A finite value is exactly mant * 2^exp, and mant is not normalised across formats: 1.0 is 2^63
  // * 2^-63 from an extended but 2^52 * 2^-52 from a double. For infinities mant depends on the
  // source format, so only class and sign count.
  struct Value {
    Class cls = Class::None;
    bool sign = false;
    bool denormal = false;
    std::uint64_t mant = 0;  // for NaNs, the significand in the extended position
    std::int64_t exp = 0;
  };

  // A destination: significand bits, smallest normal and largest finite power of two, and how
  // the result is laid out in bits.
  struct Target {
    // Precision counts the leading integer bit, so for single and double it is one more than
    // fractionBits.
    int precision;
    std::int64_t minExp;
    std::int64_t maxExp;
    int fractionBits;  // stored significand bits of single or double; 0 for extended
  };
  static constexpr Target kExtended64{64, -16382, 16383, 0};
  static constexpr Target kDouble{53, -1022, 1023, 52};
  static constexpr Target kSingle{24, -126, 127, 23};

  // GMP's _ui functions take an unsigned long, which has only 32 bits on some platforms, so the
  // value goes in as two halves.
  static void mpz_set_ui64(mpz_t z, std::uint64_t v) {
    mpz_set_ui(z, static_cast<unsigned long>(v >> 32));
    mpz_mul_2exp(z, z, 32);
    mpz_add_ui(z, z, static_cast<unsigned long>(v & 0xFFFFFFFF));
  }
  // Expects a non-negative z below 2^64; higher bits would be lost.
  static std::uint64_t mpz_get_ui64(const mpz_t z) {
    Big high;
    mpz_tdiv_q_2exp(high.v, z, 32);
    return (static_cast<std::uint64_t>(mpz_get_ui(high.v)) << 32) | (mpz_get_ui(z) & 0xFFFFFFFF);
  }

  static Rounding roundingOf(std::uint16_t control) {
    // The cast relies on Rounding's enumerators being numbered like the two-bit rounding field of
    // the control word.
    return static_cast<Rounding>((control >> 10) & 3);
  }
  static int precisionOf(std::uint16_t control) {
    const int pc = (control >> 8) & 3;
    // Field 0 means 24 bits and 2 means 53; 3 and the reserved value 1 both give 64. For control
    // word 0x027F the field is 2, hence 53 bits.
    return pc == 0 ? 24 : pc == 2 ? 53 : 64;
  }

  static bool isNaNLike(const Value& x) {
    return x.cls == Class::QuietNaN || x.cls == Class::SignallingNaN || x.cls == Class::Unsupported;
  }
  static bool isNaN(const Value& x) {
    return x.cls == Class::QuietNaN || x.cls == Class::SignallingNaN;
  }

  static Value ofExtended(Ext80 a) {
    const int e = exponentOf(a);
    const std::uint64_t s = a.significand;
    const bool sign = signOf(a);
    const bool integerBit = (s >> 63) != 0;
    if (e == 0) {
      if (s == 0) return {Class::Zero, sign, false, 0, 0};
      // Exponent field 0 has the same scale as field 1, hence the 1 in place of e. Encodings with
      // bit 63 set also come here and count as denormal.
      return {Class::Finite, sign, true, s, 1 - 16383 - 63};
    }
    // This must precede the 0x7FFF test, so that NaN and infinity patterns without the integer bit
    // are rejected too.
    if (!integerBit) return {Class::Unsupported, sign, false, s, 0};
    if (e == 0x7FFF) {
      if ((s << 1) == 0) return {Class::Infinity, sign, false, s, 0};
      return {(s >> 62) & 1 ? Class::QuietNaN : Class::SignallingNaN, sign, false, s, 0};
    }
    return {Class::Finite, sign, false, s, e - 16383 - 63};
  }

  static Value ofDouble(double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    const bool sign = (bits >> 63) != 0;
    const auto e = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t f = bits & ((std::uint64_t{1} << 52) - 1);
    if (e == 0)
      return f == 0 ? Value{Class::Zero, sign, false, 0, 0}
                    : Value{Class::Finite, sign, true, f, -1074};
    if (e == 0x7FF) {
      if (f == 0) return {Class::Infinity, sign, false, 0, 0};
      // Shifting by 11 moves the fraction's top bit from 51 to 62, where the extended format keeps
      // its quiet bit, and bit 63 supplies the integer bit a double leaves implicit.
      const std::uint64_t payload = (f << 11) | (std::uint64_t{1} << 63);
      return {(f >> 51) ? Class::QuietNaN : Class::SignallingNaN, sign, false, payload, 0};
    }
    // 1075 is the bias 1023 plus the 52 fraction bits: for 1.0, e is 1023 and the value is 2^52 *
    // 2^-52.
    return {Class::Finite, sign, false, f | (std::uint64_t{1} << 52), e - 1075};
  }

  static Value ofSingle(float x) {
    const auto bits = std::bit_cast<std::uint32_t>(x);
    const bool sign = (bits >> 31) != 0;
    const auto e = static_cast<int>((bits >> 23) & 0xFF);
    const std::uint64_t f = bits & 0x7FFFFF;
    if (e == 0)
      return f == 0 ? Value{Class::Zero, sign, false, 0, 0}
                    : Value{Class::Finite, sign, true, f, -149};
    if (e == 0xFF) {
      if (f == 0) return {Class::Infinity, sign, false, 0, 0};
      const std::uint64_t payload = (f << 40) | (std::uint64_t{1} << 63);
      return {(f >> 22) ? Class::QuietNaN : Class::SignallingNaN, sign, false, payload, 0};
    }
    return {Class::Finite, sign, false, f | (1u << 23), e - 150};
  }

  static constexpr Ext80 kIndefinite{0xC000000000000000, 0xFFFF};

  // A NaN result for one operand that is a NaN or unsupported.
  static ReferenceResult<Ext80> propagate(const Value& x) {
    if (x.cls == Class::Unsupported) return {kIndefinite, flag::kInvalid};
    const std::uint8_t flags = x.cls == Class::SignallingNaN ? flag::kInvalid : 0;
    // Setting bit 62 turns a signalling NaN into a quiet one and keeps the rest of its payload.
    return {packExt80(x.sign, 0x7FFF, x.mant | (std::uint64_t{1} << 62)), flags};
  }

  // A NaN result for two operands of which at least one is a NaN or unsupported.
  static ReferenceResult<Ext80> propagate(const Value& a, const Value& b) {
    if (a.cls == Class::Unsupported || b.cls == Class::Unsupported)
      return {kIndefinite, flag::kInvalid};
    if (!isNaN(b)) return propagate(a);
    if (!isNaN(a)) return propagate(b);
    const std::uint8_t flags =
        (a.cls == Class::SignallingNaN || b.cls == Class::SignallingNaN) ? flag::kInvalid : 0;
    // A quiet NaN beats a signalling one; within one class the larger significand wins, then the
    // positive sign. Invalid is raised if either operand signals, even when the quiet one is
    // returned, so the flags come from both and not from the winner.
    const Value* winner = &a;
    if (a.cls != b.cls) {
      winner = a.cls == Class::QuietNaN ? &a : &b;
    } else if (a.mant != b.mant) {
      winner = a.mant > b.mant ? &a : &b;
    } else if (a.sign && !b.sign) {
      winner = &b;
    }
    return {propagate(*winner).value, flags};
  }

  // The control word is ignored because every source has at most 53 significant bits and a
  // narrower exponent range than extended, so the conversion is exact in any mode. Denormal
  // singles and doubles become normal extended values.
  static ReferenceResult<Ext80> loaded(const Value& x, std::uint16_t) {
    if (isNaNLike(x)) return propagate(x);
    if (x.cls == Class::Zero) return {packExt80(x.sign, 0, 0), 0};
    if (x.cls == Class::Infinity) return {packExt80(x.sign, 0x7FFF, std::uint64_t{1} << 63), 0};
    Big m;
    mpz_set_ui64(m.v, x.mant);
    std::uint8_t flags = x.denormal ? flag::kDenormal : 0;
    return {rounded(x.sign, m.v, x.exp, false, kExtended64, Rounding::Nearest, flags), flags};
  }

  // x and y as integers on their common scale: dx = ±x / 2^e, dy = ±y / 2^e; returns e.
  static std::int64_t alignedDifference(const Value& x, const Value& y, Big& dx, Big& dy) {
    // A zero borrows the other operand's exponent, so it never forces a needless shift.
    const std::int64_t ex = x.cls == Class::Finite ? x.exp : y.exp;
    const std::int64_t ey = y.cls == Class::Finite ? y.exp : x.exp;
    const std::int64_t e = ex < ey ? ex : ey;
    mpz_set_ui64(dx.v, x.cls == Class::Finite ? x.mant : 0);
    mpz_set_ui64(dy.v, y.cls == Class::Finite ? y.mant : 0);
    if (x.cls == Class::Infinity) mpz_set_ui(dx.v, 1);
    if (y.cls == Class::Infinity) mpz_set_ui(dy.v, 1);
    if (x.cls == Class::Infinity || y.cls == Class::Infinity) {
      // Infinities compare as ±1 against ±0 for the finite side, except against each other.
      if (x.cls != Class::Infinity) mpz_set_ui(dx.v, 0);
      if (y.cls != Class::Infinity) mpz_set_ui(dy.v, 0);
    } else {
      // Scaling to the smaller exponent keeps both shifts non-negative and loses no bits. For 3 *
      // 2^0 and 1 * 2^-2, e is -2 and the integers are 12 and 1.
      mpz_mul_2exp(dx.v, dx.v, static_cast<mp_bitcnt_t>(ex - e));
      mpz_mul_2exp(dy.v, dy.v, static_cast<mp_bitcnt_t>(ey - e));
    }
    if (x.sign) mpz_neg(dx.v, dx.v);
    if (y.sign) mpz_neg(dy.v, dy.v);
    return e;
  }

  // Rounds m * 2^e (m > 0; `sticky`: plus a little less than one unit of 2^e) to an integer
  // multiple r of 2^quantum in `mode`; ORs flag::kInexact into flags when that is not exact.
  static void roundAt(const mpz_t m, std::int64_t e, bool sticky, std::int64_t quantum,
                      Rounding mode, bool sign, mpz_t r, std::uint8_t& flags) {
    const std::int64_t shift = quantum - e;
    int versusHalf = 0;  // the discarded part against one half: -1 below, 0 equal, 1 above
    bool inexact = sticky;
    if (shift <= 0) {
      mpz_mul_2exp(r, m, static_cast<mp_bitcnt_t>(-shift));
      versusHalf = -1;
    } else {
      Big rest;
      Big half;
      // r is written before m is read again for the remainder, so the two must not be the same
      // number.
      mpz_tdiv_q_2exp(r, m, static_cast<mp_bitcnt_t>(shift));
      mpz_tdiv_r_2exp(rest.v, m, static_cast<mp_bitcnt_t>(shift));
      mpz_set_ui(half.v, 1);
      mpz_mul_2exp(half.v, half.v, static_cast<mp_bitcnt_t>(shift - 1));
      const int c = mpz_cmp(rest.v, half.v);
      // With m = 10 and shift 2, r is 2 and the rest 2 equals one half: a tie, which stays at the
      // even 2. A sticky remainder lifts it above half and gives 3.
      versusHalf = c < 0 ? -1 : c > 0 ? 1 : (sticky ? 1 : 0);
      inexact = inexact || mpz_sgn(rest.v) != 0;
    }
    if (!inexact) return;
    flags |= flag::kInexact;
    bool up = false;
    switch (mode) {
      case Rounding::Nearest: up = versusHalf > 0 || (versusHalf == 0 && mpz_odd_p(r)); break;
      // r is a magnitude, so rounding toward plus infinity enlarges only positive values, and
      // rounding down enlarges only negative ones.
      case Rounding::Up: up = !sign; break;
      case Rounding::Down: up = sign; break;
      case Rounding::TowardZero: break;
    }
    if (up) mpz_add_ui(r, r, 1);
  }

  // The power of two of the leading bit of m * 2^e (m > 0).
  static std::int64_t leadingExponent(const mpz_t m, std::int64_t e) {
    return e + static_cast<std::int64_t>(mpz_sizeinbase(m, 2)) - 1;
  }

  // Packs the finite, non-zero r * 2^quantum (exactly representable in `t`) as extended bits.
  static Ext80 packFinite(bool sign, const mpz_t r, std::int64_t quantum, const Target& t) {
    const std::int64_t lead = leadingExponent(r, quantum);
    const std::int64_t fieldExp = lead < t.minExp ? t.minExp : lead;  // denormals at minExp
    Big sig;
    // Places the bit worth 2^fieldExp at bit 63. For r = 3 and quantum 0 the leading exponent is
    // 1, the shift 62, the significand 0xC000000000000000 and the biased exponent 16384.
    const std::int64_t shift = quantum - (fieldExp - 63);
    if (shift >= 0) {
      mpz_mul_2exp(sig.v, r, static_cast<mp_bitcnt_t>(shift));
    } else {
      // Needed when a rounding carry has made r one bit longer, as in 2^64; the bit shifted out is
      // then zero.
      mpz_tdiv_q_2exp(sig.v, r, static_cast<mp_bitcnt_t>(-shift));
    }
    const std::uint64_t s = mpz_get_ui64(sig.v);
    return packExt80(sign, lead < t.minExp ? 0 : static_cast<int>(fieldExp + 16383), s);
  }

  // m * 2^e (m > 0, `sticky` as in roundAt) rounded to `t` with precision `precision`: masked
  // overflow and underflow as the x87 gives them, as extended bits (with t's exponent range).
  static Ext80 rounded(bool sign, const mpz_t m, std::int64_t e, bool sticky, const Target& t,
                       Rounding mode, std::uint8_t& flags, int precision = 0) {
    // Precision control shortens the significand only; the exponent range stays that of t.
    const int p = precision != 0 ? precision : t.precision;
    const std::int64_t lead = leadingExponent(m, e);
    // Tininess after rounding: the result rounded with an unbounded exponent is below 2^minExp.
    Big unbounded;
    std::uint8_t ignored = 0;
    roundAt(m, e, sticky, lead - p + 1, mode, sign, unbounded.v, ignored);
    const bool tiny = leadingExponent(unbounded.v, lead - p + 1) < t.minExp;
    // Below minExp the quantum stops shrinking, so denormals keep fewer bits. For double it stops
    // at -1022 - 53 + 1 = -1074.
    const std::int64_t quantum = (lead < t.minExp ? t.minExp : lead) - p + 1;
    Big r;
    std::uint8_t roundingFlags = 0;
    roundAt(m, e, sticky, quantum, mode, sign, r.v, roundingFlags);
    flags |= roundingFlags;
    // Masked underflow needs both conditions: a tiny result that is exact raises nothing.
    if (tiny && (roundingFlags & flag::kInexact)) flags |= flag::kUnderflow;
    if (mpz_sgn(r.v) == 0) return packExt80(sign, 0, 0);
    // Tested on the rounded value, since a carry can push a value just under the limit past it.
    if (leadingExponent(r.v, quantum) > t.maxExp) {
      flags |= flag::kOverflow | flag::kInexact;
      const bool toInfinity = mode == Rounding::Nearest || (mode == Rounding::Up && !sign) ||
                              (mode == Rounding::Down && sign);
      if (toInfinity) return packExt80(sign, 0x7FFF, std::uint64_t{1} << 63);
      Big largest;
      mpz_set_ui(largest.v, 1);
      // The largest finite value is p one bits, topped at maxExp; for double, (2^53 - 1) * 2^971.
      mpz_mul_2exp(largest.v, largest.v, static_cast<mp_bitcnt_t>(p));
      mpz_sub_ui(largest.v, largest.v, 1);
      return packFinite(sign, largest.v, t.maxExp - p + 1, t);
    }
    return packFinite(sign, r.v, quantum, t);
  }

  static ReferenceResult<Ext80> sum(const Value& a, Value b, bool subtract, std::uint16_t control) {
    if (isNaNLike(a) || isNaNLike(b)) return propagate(a, b);
    // Subtraction is addition with b's sign flipped. The flip comes after the NaN return so that a
    // NaN operand keeps its own sign.
    b.sign = b.sign != subtract;
    const Rounding mode = roundingOf(control);
    if (a.cls == Class::Infinity || b.cls == Class::Infinity) {
      if (a.cls == b.cls && a.sign != b.sign) return {kIndefinite, flag::kInvalid};
      const std::uint8_t flags = (a.denormal || b.denormal) ? flag::kDenormal : 0;
      return {packExt80(a.cls == Class::Infinity ? a.sign : b.sign, 0x7FFF, std::uint64_t{1} << 63),
              flags};
    }
    std::uint8_t flags = (a.denormal || b.denormal) ? flag::kDenormal : 0;
    Big da;
    Big db;
    const std::int64_t e = alignedDifference(a, b, da, db);
    Big s;
    mpz_add(s.v, da.v, db.v);
    if (mpz_sgn(s.v) == 0) {
      // Zeros of equal sign keep it; any other exact zero, such as 1 - 1, is +0, or -0 when
      // rounding down.
      const bool sign = (a.cls == Class::Zero && b.cls == Class::Zero && a.sign == b.sign)
                            ? a.sign
                            : mode == Rounding::Down;
      return {packExt80(sign, 0, 0), flags};
    }
    const bool sign = mpz_sgn(s.v) < 0;
    mpz_abs(s.v, s.v);
    const Ext80 z = rounded(sign, s.v, e, false, kExtended64, mode, flags, precisionOf(control));
    return {z, flags};
  }

  static ReferenceResult<Ext80> product(const Value& a, const Value& b, std::uint16_t control) {
    if (isNaNLike(a) || isNaNLike(b)) return propagate(a, b);
    const bool sign = a.sign != b.sign;
    if ((a.cls == Class::Infinity && b.cls == Class::Zero) ||
        (a.cls == Class::Zero && b.cls == Class::Infinity)) {
      return {kIndefinite, flag::kInvalid};
    }
    std::uint8_t flags = (a.denormal || b.denormal) ? flag::kDenormal : 0;
    if (a.cls == Class::Infinity || b.cls == Class::Infinity)
      return {packExt80(sign, 0x7FFF, std::uint64_t{1} << 63), flags};
    if (a.cls == Class::Zero || b.cls == Class::Zero) return {packExt80(sign, 0, 0), flags};
    Big ma;
    Big mb;
    mpz_set_ui64(ma.v, a.mant);
    mpz_set_ui64(mb.v, b.mant);
    // The full product of up to 128 bits is kept, so rounding happens only once.
    mpz_mul(ma.v, ma.v, mb.v);
    const Ext80 z = rounded(sign, ma.v, a.exp + b.exp, false, kExtended64, roundingOf(control),
                            flags, precisionOf(control));
    return {z, flags};
  }

  static ReferenceResult<Ext80> quotient(const Value& a, const Value& b, std::uint16_t control) {
    if (isNaNLike(a) || isNaNLike(b)) return propagate(a, b);
    const bool sign = a.sign != b.sign;
    const bool aInf = a.cls == Class::Infinity;
    const bool bInf = b.cls == Class::Infinity;
    const bool aZero = a.cls == Class::Zero;
    const bool bZero = b.cls == Class::Zero;
    if ((aInf && bInf) || (aZero && bZero)) return {kIndefinite, flag::kInvalid};
    // Only a finite non-zero dividend raises zero-divide, and without the denormal flag. Infinity
    // over zero goes on to the next test and gives infinity without it.
    if (bZero && !aInf) return {packExt80(sign, 0x7FFF, std::uint64_t{1} << 63), flag::kZeroDivide};
    std::uint8_t flags = (a.denormal || b.denormal) ? flag::kDenormal : 0;
    if (aInf || bZero) return {packExt80(sign, 0x7FFF, std::uint64_t{1} << 63), flags};
    if (aZero || bInf) return {packExt80(sign, 0, 0), flags};
    // The quotient to 130 bits below the dividend's, the rest as a sticky bit.
    constexpr int kExtraBits = 130;
    Big q;
    Big mb;
    Big rest;
    mpz_set_ui64(q.v, a.mant);
    mpz_mul_2exp(q.v, q.v, kExtraBits);
    mpz_set_ui64(mb.v, b.mant);
    mpz_tdiv_qr(q.v, rest.v, q.v, mb.v);
    // Even a dividend of 1 over a 64-bit divisor leaves at least 67 quotient bits, so the sticky
    // remainder lies below the rounding point at any precision.
    const Ext80 z = rounded(sign, q.v, a.exp - b.exp - kExtraBits, mpz_sgn(rest.v) != 0,
                            kExtended64, roundingOf(control), flags, precisionOf(control));
    return {z, flags};
  }

  // The store of x to single or double (t), as the format's bits in the low end of the result.
  static ReferenceResult<std::uint64_t> stored(const Value& x, const Target& t,
                                               std::uint16_t control) {
    const int exponentBits = t.fractionBits == 52 ? 11 : 8;
    const std::uint64_t signBit = std::uint64_t{x.sign} << (t.fractionBits + exponentBits);
    const std::uint64_t allOnes = ((std::uint64_t{1} << exponentBits) - 1) << t.fractionBits;
    if (isNaNLike(x)) {
      const auto nan = propagate(x);
      // The sign is read back from the propagated NaN because a rejected encoding becomes the
      // indefinite, which is negative whatever the operand's sign.
      const std::uint64_t nanSign = std::uint64_t{signOf(nan.value)}
                                    << (t.fractionBits + exponentBits);
      const std::uint64_t fraction = (nan.value.significand << 1) >> (64 - t.fractionBits);
      return {nanSign | allOnes | fraction, nan.flags};
    }
    if (x.cls == Class::Zero) return {signBit, 0};
    if (x.cls == Class::Infinity) return {signBit | allOnes, 0};
    std::uint8_t flags = 0;
    Big m;
    mpz_set_ui64(m.v, x.mant);
    // The target sets the precision, so the control word's precision field plays no part. A
    // denormal operand raises no denormal flag of its own.
    const Ext80 z = rounded(x.sign, m.v, x.exp, false, t, roundingOf(control), flags);
    if (exponentOf(z) == 0x7FFF) return {signBit | allOnes, flags};
    if (z.significand == 0) return {signBit, flags};
    const std::uint64_t fraction = (z.significand << 1) >> (64 - t.fractionBits);
    if (exponentOf(z) == 0) {
      // A denormal of the destination, laid out at its smallest exponent.
      return {signBit | (z.significand >> (63 - t.fractionBits)), flags};
    }
    // maxExp equals the format's exponent bias, so this rebiases: 1.0 gives 16383 - 16383 + 1023 =
    // 1023 for double.
    const auto biased = static_cast<std::uint64_t>(exponentOf(z) - 16383 + (t.maxExp));
    return {signBit | (biased << t.fractionBits) | fraction, flags};
  }
};

}  // namespace arithmetic::testing
